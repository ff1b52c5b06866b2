/*
 * Turns loudness and true peak into gains; gain_values sends the track's and the album's figures
 * through policy_gain separately, so each gain is limited by its own peak.
 */
#include "gain_policy.h"

#include <cmath>

namespace amplora::gain {

PolicyGain policy_gain(const GainPolicy &policy, double lufs, double true_peak) {
    PolicyGain gain;
    gain.unprotected_db = gain_db(policy.target_lufs, lufs);
    gain.gain_db = gain.unprotected_db;
    if (!(true_peak > 0.0)) return gain;
    // With a limit of -1 dBTP and a peak of 1.2 (1.5836 dB) the headroom is -2.5836 dB; protection
    // floors it to -2.59, where rounding to the nearest hundredth, -2.58, would pass the limit.
    const double headroom_db = policy.max_peak_dbtp - 20.0 * std::log10(true_peak);
    gain.clips = gain.unprotected_db > headroom_db;
    // Down to the hundredth a tag holds, so that the peak stays at or below the limit as read.
    if (gain.clips && policy.clip_protect) gain.gain_db = std::floor(headroom_db * 100.0) / 100.0;
    return gain;
}

std::optional<GainValues> gain_values(const GainPolicy &policy, const Loudness &track,
                                      const std::optional<Loudness> &album) {
    if (!std::isfinite(track.integrated_lufs)) return std::nullopt;
    GainValues values;
    values.target_lufs = policy.target_lufs;
    values.track_lufs = track.integrated_lufs;
    values.track_peak = track.true_peak;
    values.track_gain_db = policy_gain(policy, values.track_lufs, values.track_peak).gain_db;
    // An album without a finite loudness leaves its fields unset; the track's values still stand.
    if (album && std::isfinite(album->integrated_lufs)) {
        values.album_lufs = album->integrated_lufs;
        values.album_peak = album->true_peak;
        values.album_gain_db = policy_gain(policy, *values.album_lufs, *values.album_peak).gain_db;
    }
    return values;
}

}  // namespace amplora::gain
