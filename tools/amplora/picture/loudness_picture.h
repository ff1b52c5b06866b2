// A standalone SVG picture of a song's loudness over time, as a ReplayGain user reads it: the
// short-term (3 s) and momentary (400 ms) loudness in LUFS, the integrated loudness and the
// target as lines, the gain between them, the loudness range as a band, and where the true
// peak comes near full scale. The same song gives the same bytes.
#ifndef AMPLORA_TOOLS_LOUDNESS_PICTURE_H
#define AMPLORA_TOOLS_LOUDNESS_PICTURE_H

#include <string>

#include "loudness_curve.h"

namespace amplora::cli {

// Steps whose true peak reaches this are marked.
inline constexpr double kTruePeakMarkDbtp = -1.0;

// `name` is the file name, any bytes (the title element holds it whole); `curve` is ok.
std::string render_loudness_picture(const std::string &name,
                                    const amplora::gain::LoudnessCurve &curve, double target_lufs);

}  // namespace amplora::cli

#endif
