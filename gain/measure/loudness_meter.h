// BS.1770 loudness of interleaved float audio in one pass over each buffer: the K-weighting
// filter, the energy of each 100 ms, the 400 ms gating blocks and the 3 s short-term blocks of
// the range built from those sums, and the sample peak. It computes what libebur128 computes
// for the same audio in the same calls (its coefficients for the rate, its channel weights, the
// same blocks at the same frames, its absolute gate), without keeping the filtered audio: a
// libebur128 state sums every 400 ms and 3 s block again from its samples, which costs more
// than the decode of most songs.
#ifndef AMPLORA_GAIN_MEASURE_LOUDNESS_METER_H
#define AMPLORA_GAIN_MEASURE_LOUDNESS_METER_H

#include <array>
#include <cstddef>
#include <vector>

#include "gain_types.h"

namespace amplora::gain {

class LoudnessMeter {
public:
    // For audio at `sample_rate` with one libebur128 channel type per channel
    // (loudness_channel_types); short-term blocks for the range only when `measures_range`.
    // !ok() for what libebur128 refuses: a rate outside 16..2822400 Hz, no channel or more
    // than 64, or a type it does not weigh.
    LoudnessMeter(unsigned long sample_rate, const std::vector<int> &channel_types,
                  bool measures_range);

    bool ok() const { return ok_; }
    unsigned long sample_rate() const { return sample_rate_; }
    size_t channels() const { return channels_; }
    bool measures_range() const { return measures_range_; }

    // The frames added next begin a stream of their own, after silence, as a fresh libebur128
    // state would take them (a window of the sampled mode): the filter and the blocks start
    // again, and the blocks found so far stay.
    void begin_stream();

    // Takes the next `frames` of the current stream.
    void add(const float *samples, size_t frames);

    // The energies of the 400 ms blocks and of the 3 s blocks above the absolute gate
    // (-70 LUFS), in the order they ended, and the largest |sample| of any channel.
    const std::vector<double> &gating_blocks() const { return gating_blocks_; }
    const std::vector<double> &short_term_blocks() const { return short_term_blocks_; }
    double sample_peak() const { return sample_peak_; }

private:
    static constexpr size_t kFilterOrder = 4;
    static constexpr size_t kShortTermChunks = 30;  // of 100 ms
    static constexpr size_t kGatingChunks = 4;

    void filter_piece(const float *samples, size_t frames);
    void close_chunk();
    double energy_of_last(size_t chunks) const;

    bool ok_ = false;
    unsigned long sample_rate_;
    size_t channels_;
    bool measures_range_;
    size_t chunk_frames_ = 0;  // in 100 ms, rounded as libebur128 rounds it
    std::array<double, kFilterOrder + 1> b_{}, a_{};
    // Per channel: whether it counts (a low-frequency channel does not), its weight, and the
    // filter's memory.
    std::vector<bool> measured_;
    std::vector<double> weight_;
    std::vector<std::array<double, kFilterOrder + 1>> memory_;

    double chunk_energy_ = 0.0;  // weighted sum of squares of the chunk so far
    size_t chunk_filled_ = 0;
    std::array<double, kShortTermChunks> recent_{};  // the last chunks' energies, a ring
    size_t chunks_ = 0;                              // chunks ended in this stream

    std::vector<double> gating_blocks_;
    std::vector<double> short_term_blocks_;
    double sample_peak_ = 0.0;
};

// Integrated loudness and range over the blocks of all `meters` together (an album: each
// song's blocks, in their order), and the largest sample peak of any, as libebur128 gates and
// ranks the blocks of several states. The integrated loudness is -inf when no block passed the
// gates; the range is NaN when a meter measures none, and 0 when it has no block. The true peak
// is left alone (a TruePeakSearch's). False when `meters` is empty.
bool combined_loudness(const std::vector<const LoudnessMeter *> &meters, Loudness &out);

}  // namespace amplora::gain

#endif
