#include "interpolator_reach.h"

#include <map>
#include <mutex>
#include <vector>

#include "loudness_state_ptr.h"

namespace amplora_gain {
namespace {

// An interpolator that remembers more than this many frames is not searched: every sample of
// the song goes through it.
constexpr size_t kLongestMemory = 64;

// Up to this memory the gain is measured exactly by every sign pattern (whose sequence doubles
// in length per frame); beyond it, bounded by the impulse response.
constexpr size_t kLongestPatternMemory = 16;

// The interpolator's outputs are floats: one rounding above the exact sum of its terms.
constexpr double kRoundingMargin = 1.0 + 1e-6;

LoudnessStatePtr probe_state(unsigned long sample_rate) {
    return LoudnessStatePtr(ebur128_init(1, sample_rate, EBUR128_MODE_TRUE_PEAK));
}

// The last frame after a unit impulse at which an output still moves, and the sum over lags of
// the impulse response's largest output: no output exceeds that sum x the largest |input| it
// depends on. The input is fed one frame a call, and a call's true peak is the largest output
// it made, or its largest sample when that is larger (only at the impulse itself: the bound
// stays an upper one).
bool measure_impulse(unsigned long sample_rate, size_t &memory, double &response_sum) {
    LoudnessStatePtr state = probe_state(sample_rate);
    if (!state) return false;
    const float impulse = 1.0F;
    const float silence = 0.0F;
    memory = 0;
    response_sum = 0.0;
    for (size_t lag = 0; lag <= kLongestMemory + 1; ++lag) {
        double output = 0.0;
        if (ebur128_add_frames_float(state.get(), lag == 0 ? &impulse : &silence, 1) !=
                EBUR128_SUCCESS ||
            ebur128_prev_true_peak(state.get(), 0, &output) != EBUR128_SUCCESS) {
            return false;
        }
        response_sum += output;
        if (output != 0.0) memory = lag;
    }
    return memory <= kLongestMemory;
}

// A cyclic sequence of +1 and -1 in which every pattern of `order` signs appears once as a run
// of consecutive samples (a de Bruijn sequence, by the Lyndon words of the FKM algorithm),
// followed by its first order - 1 samples so that the wrapped patterns appear too.
std::vector<float> every_sign_pattern(size_t order) {
    std::vector<int> word(order + 1, 0);
    std::vector<float> sequence;
    sequence.reserve((size_t{1} << order) + order);
    size_t t = 1;
    // Iterative form of the recursive generation: extends a prenecklace while it can.
    word[1] = 0;
    for (;;) {
        if (order % t == 0) {
            for (size_t k = 1; k <= t; ++k) sequence.push_back(word[k] == 0 ? 1.0F : -1.0F);
        }
        size_t k = order;
        while (k > 0 && word[k] == 1) --k;
        if (k == 0) break;
        ++word[k];
        for (size_t j = k + 1; j <= order; ++j) word[j] = word[j - k];
        t = k;
    }
    for (size_t k = 0; k + 1 < order; ++k) sequence.push_back(sequence[k]);
    return sequence;
}

// The largest output the interpolator makes from inputs within [-1, 1]: its filter's largest
// sum of |coefficients| over a phase, reached when the inputs take the signs of a phase's
// coefficients. Every such sign pattern of the frames an output depends on runs through it.
bool measure_gain(unsigned long sample_rate, size_t memory, double &gain) {
    LoudnessStatePtr state = probe_state(sample_rate);
    if (!state) return false;
    const std::vector<float> signs = every_sign_pattern(memory + 1);
    if (ebur128_add_frames_float(state.get(), signs.data(), signs.size()) != EBUR128_SUCCESS ||
        ebur128_true_peak(state.get(), 0, &gain) != EBUR128_SUCCESS) {
        return false;
    }
    gain *= kRoundingMargin;
    return true;
}

InterpolatorReach probe(unsigned long sample_rate) {
    InterpolatorReach reach;
    double response_sum = 0.0;
    if (!measure_impulse(sample_rate, reach.memory_frames, response_sum))
        return InterpolatorReach{};
    reach.gain = response_sum * kRoundingMargin;
    if (reach.memory_frames <= kLongestPatternMemory &&
        !measure_gain(sample_rate, reach.memory_frames, reach.gain)) {
        return InterpolatorReach{};
    }
    reach.bounded = true;
    return reach;
}

}  // namespace

InterpolatorReach interpolator_reach(unsigned long sample_rate) {
    static std::mutex probed_lock;
    static std::map<unsigned long, InterpolatorReach> probed;
    const std::lock_guard<std::mutex> hold(probed_lock);
    auto found = probed.find(sample_rate);
    if (found == probed.end()) found = probed.emplace(sample_rate, probe(sample_rate)).first;
    return found->second;
}

}  // namespace amplora_gain
