#include "loudness_states.h"

#include <algorithm>
#include <cmath>

#include "channel_map.h"

namespace amplora_gain {
namespace {

// NaN when a state was made without the range.
bool range_of(std::vector<ebur128_state *> &states, double &range_lu) {
    for (const ebur128_state *state : states) {
        if ((state->mode & EBUR128_MODE_LRA) != EBUR128_MODE_LRA) {
            range_lu = std::nan("");
            return true;
        }
    }
    return ebur128_loudness_range_multiple(states.data(), states.size(), &range_lu) ==
           EBUR128_SUCCESS;
}

}  // namespace

LoudnessStatePtr make_loudness_state(int sample_rate, const AVChannelLayout &layout,
                                     bool measures_range) {
    if (sample_rate <= 0 || layout.nb_channels <= 0) return nullptr;
    // Without the range, a state keeps 400 ms of audio rather than 3 s.
    const int mode =
        EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | (measures_range ? EBUR128_MODE_LRA : 0);
    LoudnessStatePtr state(ebur128_init(static_cast<unsigned>(layout.nb_channels),
                                        static_cast<unsigned long>(sample_rate), mode));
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

bool release_audio_buffer(ebur128_state *state) {
    // libebur128 keeps a state's finished blocks and, at the same channel count, its peaks when
    // the rate changes; only its buffer is made anew, at the lowest rate it takes.
    constexpr unsigned long kLowestRate = 16;
    if (state->samplerate == kLowestRate) return true;
    return ebur128_change_parameters(state, state->channels, kLowestRate) == EBUR128_SUCCESS;
}

bool combined_loudness(const std::vector<ebur128_state *> &states, Loudness &out) {
    if (states.empty()) return false;
    // libebur128 takes a mutable array; it only reads the states.
    std::vector<ebur128_state *> measured(states);
    if (ebur128_loudness_global_multiple(measured.data(), measured.size(), &out.integrated_lufs) !=
            EBUR128_SUCCESS ||
        !range_of(measured, out.range_lu)) {
        return false;
    }
    out.sample_peak = 0.0;
    for (ebur128_state *state : measured) {
        for (unsigned channel = 0; channel < state->channels; ++channel) {
            double sample_peak = 0.0;
            if (ebur128_sample_peak(state, channel, &sample_peak) != EBUR128_SUCCESS) return false;
            out.sample_peak = std::max(out.sample_peak, sample_peak);
        }
    }
    return true;
}

}  // namespace amplora_gain
