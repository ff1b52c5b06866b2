// The true-peak interpolator of BS.1770 as libebur128 builds it: a polyphase FIR of 49 taps, a
// Hann-windowed sinc, 4x below 96 kHz, 2x below 192 kHz and none above, each output summed in
// double precision tap by tap and kept as a float. It interpolates what it is handed and nothing
// else (a libebur128 state in true-peak mode also K-weights and gates every frame it takes), so
// that a search can measure only the blocks that may hold the peak, and find libebur128's value.
#ifndef AMPLORA_GAIN_MEASURE_TRUE_PEAK_INTERPOLATOR_H
#define AMPLORA_GAIN_MEASURE_TRUE_PEAK_INTERPOLATOR_H

#include <cstddef>
#include <vector>

namespace amplora::gain {

class TruePeakInterpolator {
public:
    explicit TruePeakInterpolator(unsigned long sample_rate);

    // False above 192 kHz, where the true peak is the sample peak.
    bool interpolates() const { return !phases_.empty(); }
    // How many earlier frames of a channel an output still depends on.
    size_t memory_frames() const { return memory_frames_; }
    // No output exceeds gain() x the largest |sample| of the frames it depends on.
    double gain() const { return gain_; }

    // The largest |output| for one channel's `frames` frames, which begin memory_frames() after
    // `history` (the frames before them: zeros at the start of a stream); the channel's samples
    // are `stride` floats apart. `scratch` is working memory, kept between calls.
    struct Scratch {
        std::vector<float> input;
        std::vector<double> sums;
        std::vector<float> largest, smallest;
    };
    double peak(const float *history, size_t frames, size_t stride, Scratch &scratch) const;

    // A bound on that largest |output|, tighter than gain() x the largest |sample|, for a
    // fraction of the cost: each output lies between the sums of its positive and its negative
    // coefficients taken at the largest and the smallest sample of the frames it depends on, so
    // that audio which does not swing across zero within those few frames (the flat tops of a
    // clipped master) bounds its outputs close to its own samples.
    double bound(const float *history, size_t frames, size_t stride, Scratch &scratch) const;

private:
    struct Tap {
        size_t delay;  // frames back from the newest input
        double coefficient;
    };
    std::vector<std::vector<Tap>> phases_;  // one sub-filter per output of an input frame
    // Per phase, the sums of its positive and of its negative coefficients.
    std::vector<double> positive_, negative_;
    size_t memory_frames_ = 0;
    double gain_ = 1.0;
};

}  // namespace amplora::gain

#endif
