#include "true_peak_interpolator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace amplora::gain {
namespace {

constexpr unsigned kTaps = 49;
// libebur128 leaves out coefficients this close to zero, and takes the sinc's centre as 1.
constexpr double kAlmostZero = 0.000001;
// Each output is kept as a float: one rounding above the exact sum of its terms.
constexpr double kRoundingMargin = 1.0 + 1e-6;

unsigned factor_at(unsigned long sample_rate) {
    if (sample_rate < 96000) return 4;
    return sample_rate < 192000 ? 2 : 0;
}

}  // namespace

TruePeakInterpolator::TruePeakInterpolator(unsigned long sample_rate) {
    const unsigned factor = factor_at(sample_rate);
    if (factor == 0) return;
    phases_.resize(factor);
    const double pi = std::numbers::pi;
    // The coefficients as libebur128 computes them, expression by expression, so that they are
    // the same doubles.
    for (unsigned j = 0; j < kTaps; ++j) {
        const double m = static_cast<double>(j) - static_cast<double>(kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero) c = std::sin(m * pi / factor) / (m * pi / factor);
        c *= 0.5 * (1 - std::cos(2 * pi * j / (kTaps - 1)));
        if (std::fabs(c) > kAlmostZero) phases_[j % factor].push_back(Tap{j / factor, c});
    }
    double largest_sum = 0.0;
    for (const std::vector<Tap> &phase : phases_) {
        double positive = 0.0, negative = 0.0;
        for (const Tap &tap : phase) {
            (tap.coefficient > 0.0 ? positive : negative) += tap.coefficient;
            memory_frames_ = std::max(memory_frames_, tap.delay);
        }
        positive_.push_back(positive);
        negative_.push_back(negative);
        largest_sum = std::max(largest_sum, positive - negative);
    }
    gain_ = largest_sum * kRoundingMargin;
}

double TruePeakInterpolator::peak(const float *history, size_t frames, size_t stride,
                                  Scratch &scratch) const {
    if (!interpolates() || frames == 0) return 0.0;
    std::vector<float> &input = scratch.input;
    std::vector<double> &sums = scratch.sums;
    input.resize(memory_frames_ + frames);
    for (size_t k = 0; k < input.size(); ++k) input[k] = history[k * stride];
    sums.resize(frames);
    double peak = 0.0;
    // Tap by tap over the whole block: each output still adds its terms in the order
    // libebur128 adds them, and the inner loop runs over contiguous frames.
    for (const std::vector<Tap> &phase : phases_) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const Tap &tap : phase) {
            const float *in = input.data() + memory_frames_ - tap.delay;
            const double coefficient = tap.coefficient;
            for (size_t n = 0; n < frames; ++n) sums[n] += static_cast<double>(in[n]) * coefficient;
        }
        for (size_t n = 0; n < frames; ++n) {
            peak = std::max(peak, std::fabs(static_cast<double>(static_cast<float>(sums[n]))));
        }
    }
    return peak;
}

double TruePeakInterpolator::bound(const float *history, size_t frames, size_t stride,
                                   Scratch &scratch) const {
    if (!interpolates() || frames == 0) return 0.0;
    std::vector<float> &input = scratch.input;
    std::vector<float> &largest = scratch.largest;
    std::vector<float> &smallest = scratch.smallest;
    input.resize(memory_frames_ + frames);
    for (size_t k = 0; k < input.size(); ++k) input[k] = history[k * stride];
    // The largest and smallest sample of the memory_frames() + 1 frames each output of frame n
    // depends on, a pass per lag over contiguous frames.
    largest.assign(input.begin() + static_cast<std::ptrdiff_t>(memory_frames_), input.end());
    smallest = largest;
    for (size_t lag = 1; lag <= memory_frames_; ++lag) {
        const float *in = input.data() + memory_frames_ - lag;
        for (size_t n = 0; n < frames; ++n) {
            largest[n] = std::max(largest[n], in[n]);
            smallest[n] = std::min(smallest[n], in[n]);
        }
    }
    double bound = 0.0;
    for (size_t f = 0; f < phases_.size(); ++f) {
        const double positive = positive_[f], negative = negative_[f];
        for (size_t n = 0; n < frames; ++n) {
            const double high = static_cast<double>(largest[n]);
            const double low = static_cast<double>(smallest[n]);
            bound = std::max(
                {bound, positive * high + negative * low, -(positive * low + negative * high)});
        }
    }
    return bound * kRoundingMargin;
}

}  // namespace amplora::gain
