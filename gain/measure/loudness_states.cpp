#include "loudness_states.h"

#include <algorithm>

#include "channel_map.h"

namespace amplora_gain {

LoudnessStatePtr make_loudness_state(int sample_rate, const AVChannelLayout &layout) {
    if (sample_rate <= 0 || layout.nb_channels <= 0) return nullptr;
    LoudnessStatePtr state(ebur128_init(
        static_cast<unsigned>(layout.nb_channels), static_cast<unsigned long>(sample_rate),
        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK));
    if (!state) return nullptr;
    const std::vector<int> types = loudness_channel_types(layout);
    for (size_t i = 0; i < types.size(); ++i) {
        if (ebur128_set_channel(state.get(), static_cast<unsigned>(i), types[i]) !=
            EBUR128_SUCCESS) {
            return nullptr;
        }
    }
    return state;
}

bool combined_loudness(const std::vector<ebur128_state *> &states, Loudness &out) {
    if (states.empty()) return false;
    // libebur128 takes a mutable array; it only reads the states.
    std::vector<ebur128_state *> measured(states);
    if (ebur128_loudness_global_multiple(measured.data(), measured.size(), &out.integrated_lufs) !=
            EBUR128_SUCCESS ||
        ebur128_loudness_range_multiple(measured.data(), measured.size(), &out.range_lu) !=
            EBUR128_SUCCESS) {
        return false;
    }
    out.sample_peak = 0.0;
    out.true_peak = 0.0;
    for (ebur128_state *state : measured) {
        for (unsigned channel = 0; channel < state->channels; ++channel) {
            double sample_peak = 0.0;
            double true_peak = 0.0;
            if (ebur128_sample_peak(state, channel, &sample_peak) != EBUR128_SUCCESS ||
                ebur128_true_peak(state, channel, &true_peak) != EBUR128_SUCCESS) {
                return false;
            }
            out.sample_peak = std::max(out.sample_peak, sample_peak);
            // The true peak of a channel is never below its samples.
            out.true_peak = std::max({out.true_peak, true_peak, sample_peak});
        }
    }
    return true;
}

}  // namespace amplora_gain
