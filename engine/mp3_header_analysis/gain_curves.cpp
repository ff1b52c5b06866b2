/*
 * Turns a song's per-frame gains into a curve of heights from 0 to 1 and averages a chosen stretch
 * of it in chunks. song_height_curve runs the scan, the smoothing and the scaling in that order;
 * measured_stretch finds the bounds that chunk_averages then walks. The functions share no state,
 * so each result depends on the arguments alone, or on the file for song_height_curve.
 */
#include "gain_curves.h"

#include <algorithm>
#include <cstddef>

#include "gain_scan.h"

namespace amplora {

std::vector<double> smooth_gains(const std::vector<int> &mFrameGains) {
    const size_t n = mFrameGains.size();
    std::vector<double> s(n);
    // The code below needs a first, an inner and a last frame; for an empty input n - 1 would also
    // wrap.
    if (n < 3) {
        std::copy(mFrameGains.begin(), mFrameGains.end(), s.begin());
        return s;
    }
    const auto g = [&](size_t i) { return static_cast<double>(mFrameGains[i]); };
    s[0] = g(0) * 0.5 + g(1) * 0.5;
    // Each gain's third enters three sums; it is the same quotient each time, so it is formed
    // once. The three thirds are still added left to right.
    double before = g(0) / 3.0, here = g(1) / 3.0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double after = g(i + 1) / 3.0;
        s[i] = before + here + after;
        before = here;
        here = after;
    }
    s[n - 1] = g(n - 2) * 0.5 + g(n - 1) * 0.5;
    return s;
}

std::vector<double> height_curve(const std::vector<double> &smoothedGains) {
    double minGain = 255.0;
    double maxGain = 1.0;
    for (double s : smoothedGains) {
        minGain = std::min(s, minGain);
        maxGain = std::max(s, maxGain);
    }
    const double range = maxGain - minGain;
    std::vector<double> heights(smoothedGains.size(), 0.0);
    // All gains equal and at least 1: no span to place them in, and no height above another.
    if (range == 0.0) return heights;
    // With extremes 10 and 30, a gain of 20 sits at 0.5 and gets height 0.25.
    for (size_t i = 0; i < smoothedGains.size(); ++i) {
        const double value = (smoothedGains[i] - minGain) / range;
        heights[i] = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value * value;
    }
    return heights;
}

MeasuredStretch measured_stretch(const std::vector<double> &curve, const StretchRule &rule) {
    const int n = static_cast<int>(curve.size());
    const int half = n / 2;
    const auto in_range = [&](int i) {
        const double value = curve[static_cast<size_t>(i)];
        return value > rule.floor && value < rule.ceiling;
    };
    // An empty curve leaves 0 and -1, hence zero frames.
    MeasuredStretch stretch{0, n - 1};
    // With lowOffset 100, a first hit at index 40 gives lowIndex 140. The offsets are not checked
    // against the curve's length, so on a short curve the bounds can cross, and chunk_count then
    // answers 0.
    for (int i = 0; i < half; ++i) {
        if (in_range(i)) {
            stretch.lowIndex = i + rule.lowOffset;
            break;
        }
    }
    // Index `half` itself belongs to neither search.
    for (int i = n - 1; i > half; --i) {
        if (in_range(i)) {
            stretch.upperIndex = i - rule.upperOffset;
            break;
        }
    }
    return stretch;
}

int chunk_count(int nCalcFrame, int interval) {
    if (nCalcFrame <= 0) return 0;
    return nCalcFrame / interval + (nCalcFrame % interval != 0 ? 1 : 0);
}

ChunkAverages chunk_averages(const std::vector<double> &heights, const MeasuredStretch &stretch,
                             int interval) {
    ChunkAverages result;
    const int avgFrame = chunk_count(stretch.nCalcFrame(), interval);
    result.averages.resize(static_cast<size_t>(avgFrame));
    for (int j = 0; j < avgFrame; ++j) {
        const int first = stretch.lowIndex + j * interval;
        // For bounds 140 to 389 and interval 100, the chunks start at 140, 240 and 340, and the
        // last holds 50 frames. chunk_count rounds up, so frames is at least 1 and the division
        // below is sound.
        const int frames = std::min(interval, stretch.upperIndex - first + 1);
        double sum = 0.0;
        for (int i = first; i < first + frames; ++i) sum += heights[static_cast<size_t>(i)];
        const double tempAvg = sum / frames;
        result.averages[static_cast<size_t>(j)] = tempAvg;
        result.minAvg = std::min(tempAvg, result.minAvg);
        result.maxAvg = std::max(tempAvg, result.maxAvg);
    }
    return result;
}

std::optional<std::vector<double>> song_height_curve(const char *filename) {
    std::optional<std::vector<double>> smoothed;
    {
        const std::optional<std::vector<int>> gains = scan_frame_gains(filename);
        if (!gains) return std::nullopt;
        smoothed = smooth_gains(*gains);
    }
    return height_curve(*smoothed);
}

}  // namespace amplora
