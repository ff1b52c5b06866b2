// A song's loudness over time, for drawing it: libebur128's momentary (400 ms) and short-term
// (3 s) loudness every 100 ms, the true peak of each 100 ms, and the whole song's figures.
#ifndef AMPLORA_GAIN_MEASURE_LOUDNESS_CURVE_H
#define AMPLORA_GAIN_MEASURE_LOUDNESS_CURVE_H

#include <string>
#include <vector>

#include "gain_types.h"

namespace amplora::gain {

inline constexpr double kLoudnessCurveStepS = 0.1;

struct LoudnessCurve {
    bool ok = false;
    std::string error;  // why it failed, when !ok
    SongFormat format;
    // One value per step of kLoudnessCurveStepS, each for the audio that ends with the step
    // (the first 400 ms or 3 s measure what there is); -infinity for silence. The last step
    // may be shorter.
    std::vector<float> momentary_lufs;
    std::vector<float> short_term_lufs;
    std::vector<float> true_peak;  // linear, the largest of any channel within the step
    double integrated_lufs = 0.0;  // -infinity when nothing passes the gate
    // The loudness range and its ends: the 10th and 95th percentiles of the gated 3 s
    // loudness, taken every second from 3 s on, as EBU Tech 3342 and libebur128 take them.
    // NaN when the song is too short to have one.
    double range_lu = 0.0;
    double range_low_lufs = 0.0, range_high_lufs = 0.0;
    double max_true_peak = 0.0;  // linear
    double duration_s = 0.0;     // as decoded
};

// Decodes the whole song and measures its curve. Never throws; a failure has !ok.
LoudnessCurve measure_loudness_curve(const std::string &path);

}  // namespace amplora::gain

#endif
