// From a song's measurement to the gains its tags carry and its reports show: the gain for the
// run's target, lowered where clipping protection asks it. Plain arithmetic on the measurement's
// figures, so that the tool links it without opening the gain library.
#ifndef AMPLORA_GAIN_POLICY_GAIN_POLICY_H
#define AMPLORA_GAIN_POLICY_GAIN_POLICY_H

#include <optional>

#include "gain_types.h"

namespace amplora::gain {

// What gains the reports and tags give: those that bring a song to the target, unless, with
// clipping protection, that would lift its true peak above the limit.
struct GainPolicy {
    // A target alone: no protection (the reports of a run that asked for none).
    GainPolicy(double target = kReplayGainReferenceLufs) : target_lufs(target) {}
    double target_lufs;
    double max_peak_dbtp = -1.0;  // --max-peak
    bool clip_protect = false;    // -k, --clip-protect
};

struct PolicyGain {
    double gain_db = 0.0;         // the gain reports show and tags carry
    double unprotected_db = 0.0;  // target − loudness
    bool clips = false;           // the unprotected gain lifts the true peak above the limit
};

// `true_peak` is linear; a song without one (silence) never clips.
PolicyGain policy_gain(const GainPolicy &policy, double lufs, double true_peak);

// The values a song's tags get from its loudness and, in album mode, its album's; nothing for
// a song without a loudness (silence, or too short for one block), which gets no tags.
std::optional<GainValues> gain_values(const GainPolicy &policy, const Loudness &track,
                                      const std::optional<Loudness> &album);

}  // namespace amplora::gain

#endif
