// Loudness of a whole song and of a run of frames, on the scale of the frames' gain bytes.
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "amplora/amplora.h"
#include "frame_header_search.h"
#include "gain_curves.h"
#include "gain_scan.h"
#include "mpeg_header.h"
#include "sized_file.h"

namespace amplora {
namespace {

// The whole-song figure trims on the smoothed gains: a gain of exactly 0 or 255 is no music
// level, and the measured part starts 300 frames after the first real one and ends 500 before
// the last.
constexpr StretchRule kLoudnessStretch{0.0, 255.0, 300, 500};
// A measured part of fewer frames gives no figure.
constexpr int kMinMeasuredFrames = 6;

double trimmed_rms(const std::vector<double> &smoothedGains) {
    const MeasuredStretch stretch = measured_stretch(smoothedGains, kLoudnessStretch);
    if (stretch.nCalcFrame() < kMinMeasuredFrames) return 0.0;
    double sum = 0.0;
    for (int k = stretch.lowIndex; k <= stretch.upperIndex; ++k) {
        const double s = smoothedGains[static_cast<size_t>(k)];
        sum += s * s;
    }
    return std::sqrt(sum / stretch.nCalcFrame());
}

double song_loudness(const char *filename) {
    std::vector<double> smoothedGains;
    {
        const std::optional<std::vector<int>> gains = scan_frame_gains(filename);
        if (!gains) return 0.0;
        smoothedGains = smooth_gains(*gains);
    }
    return trimmed_rms(smoothedGains);
}

// Mean gain of the first `nframe` frames from `startPt` on, summed as they are found; 0.0
// when the file ends first.
double region_loudness(const char *filename, int startPt, int nframe) {
    SizedFile file = open_sized(filename);
    if (!file.fp) return 0.0;
    std::fseek(file.fp.get(), startPt, SEEK_SET);
    FrameHeaderSearch search(file.fp.get(), file.size, startPt, kFewFramesBlockBytes);
    int mNumFrames = 0;
    double sum = 0.0;
    while (search.find_next()) {
        sum += static_cast<double>(mp3_frame_gain(search.header(), search.window()));
        if (++mNumFrames == nframe) return sum / nframe;
        search.skip_frame(mp3_frame_length(search.header()));
    }
    return 0.0;
}

}  // namespace
}  // namespace amplora

extern "C" AMPLORA_EXPORT double AmploraEXE(char *filename) {
    try {
        return amplora::song_loudness(filename);
    } catch (const std::bad_alloc &) {
        return 0.0;
    }
}

extern "C" AMPLORA_EXPORT double AutoVolumeRegionEXE(char *filename, int startPt, int nframe) {
    // A negative offset names no place in the file (and a failed seek would leave the search
    // counting from the wrong place).
    if (nframe <= 0 || startPt < 0) return 0.0;
    return amplora::region_loudness(filename, startPt, nframe);
}
