// The true peak of a song's audio as libebur128 measures it over every sample, found without
// interpolating the audio that cannot hold it. Interpolation (4x at the usual rates) is most of
// what a full measurement costs, and the peak lies in a small part of most songs: a block whose
// outputs are bounded by a peak already known (the song's sample peak, or a true peak found) is
// left out. The bound is first the interpolator's gain times the block's largest |sample| over
// the frames its outputs depend on, then, for a block that this leaves in, the tighter one of
// each output's own few frames (TruePeakInterpolator::bound), so that a loud master does not
// send most of its blocks through the interpolator. Blocks that may hold the peak wait, so that a
// louder passage later in the song can rule them out; the most promising are measured first. Each
// measured block is interpolated from the frames before it, so its outputs are the very ones of a
// pass over the whole song.
#ifndef AMPLORA_GAIN_MEASURE_TRUE_PEAK_SEARCH_H
#define AMPLORA_GAIN_MEASURE_TRUE_PEAK_SEARCH_H

#include <cstddef>
#include <memory>
#include <vector>

#include "true_peak_interpolator.h"

namespace amplora::gain {

class TruePeakSearch {
public:
    // For interleaved float audio of `channels` at `sample_rate`. !ok() for what libebur128
    // refuses: a rate outside 16..2822400 Hz, no channel or more than 64.
    TruePeakSearch(unsigned long sample_rate, unsigned channels);

    bool ok() const { return ok_; }

    // The frames added next begin a stream of their own, after silence, as a fresh libebur128
    // state would take them (a window of the sampled mode).
    void begin_stream();

    // Takes the next frames of the current stream. False when !ok().
    bool add(const float *samples, size_t frames);

    // The largest true peak over every channel of all the audio added: libebur128's, never
    // below the largest |sample|. False when !ok().
    bool finish(double &true_peak);

    // How many blocks of frames were taken, and how many of them had to be interpolated.
    size_t blocks() const { return blocks_; }
    size_t blocks_interpolated() const { return blocks_interpolated_; }

private:
    struct Candidate {
        size_t slot;    // where its frames are kept
        size_t frames;  // its own frames, after the history before them
        double bound;   // no output of it is larger
    };

    void close_block();
    void keep(const float *block, size_t frames, double bound);
    void measure(const float *block, size_t frames);
    std::vector<Candidate>::iterator most_promising();  // of a non-empty pool
    void measure_most_promising();
    void forget_ruled_out();
    bool may_hold_peak(double bound) const {
        return interpolator_.interpolates() && bound > known_peak();
    }
    double known_peak() const { return found_ > sample_peak_ ? found_ : sample_peak_; }
    float *slot_frames(size_t slot) { return pool_.get() + slot * slot_samples_; }

    bool ok_;
    TruePeakInterpolator interpolator_;
    TruePeakInterpolator::Scratch scratch_;
    size_t channels_;
    size_t history_;       // frames before a block that its outputs depend on
    size_t slot_samples_;  // (history + block) x channels
    // The block being filled, after the history before it.
    std::vector<float> block_;
    size_t filled_ = 0;
    // Blocks waiting to be measured, in slots of the pool.
    std::unique_ptr<float[]> pool_;
    std::vector<size_t> free_slots_;
    std::vector<Candidate> candidates_;
    double sample_peak_ = 0.0;
    double found_ = 0.0;
    size_t blocks_ = 0, blocks_interpolated_ = 0;
};

}  // namespace amplora::gain

#endif
