// The gain curves the whole-song header analyses share: the smoothed gains, the height curve,
// the measured stretch that leaves out the quiet lead-in and the tail, and the averages of
// fixed-length chunks of the height curve.
#ifndef AMPLORA_GAIN_CURVES_H
#define AMPLORA_GAIN_CURVES_H

#include <optional>
#include <vector>

namespace amplora {

// Each gain averaged with its neighbours: ends over two frames, inner frames over three.
// The evaluation order is fixed (each term divided first, quotients added left to right),
// because later stages compare the values exactly.
std::vector<double> smooth_gains(const std::vector<int> &mFrameGains);

// Squared position of each smoothed gain between the smallest (at most 255) and the largest
// (at least 1), clamped to [0, 1]. When that span is empty every height is 0.
std::vector<double> height_curve(const std::vector<double> &smoothedGains);

// First and last frame index of the part of a curve that is measured.
struct MeasuredStretch {
    int lowIndex;
    int upperIndex;
    int nCalcFrame() const { return upperIndex - lowIndex + 1; }
};

// Which values count as "in range" (strictly between floor and ceiling) and how far the
// stretch starts after the first in-range value of the first half and ends before the last
// in-range value of the second half.
struct StretchRule {
    double floor;
    double ceiling;
    int lowOffset;
    int upperOffset;
};
// The section map and the waveform trim on the height curve.
constexpr StretchRule kHeightStretch{0.0, 1.0, 100, 300};

// lowIndex is 0 without an in-range value in the first half, upperIndex the last index without
// one in the second half; nCalcFrame may come out 0 or negative.
MeasuredStretch measured_stretch(const std::vector<double> &curve, const StretchRule &rule);

// Number of chunks of `interval` frames (the last one possibly shorter) in `nCalcFrame`
// frames; 0 when there are none. `interval` is at least 1.
int chunk_count(int nCalcFrame, int interval);

struct ChunkAverages {
    std::vector<double> averages;
    double minAvg = 255.0;  // start values: the extremes stay there when there are no chunks
    double maxAvg = 0.0;
};

// Mean height of each chunk of `interval` frames from lowIndex to upperIndex, the last chunk
// over the frames that remain. The stretch must lie within the curve (nCalcFrame >= 1 makes
// sure of that).
ChunkAverages chunk_averages(const std::vector<double> &heights, const MeasuredStretch &stretch,
                             int interval);

// Gains, smoothing and height curve of one song, each array freed once the next is made;
// nullopt when the file cannot be opened. Throws std::bad_alloc when memory runs out.
std::optional<std::vector<double>> song_height_curve(const char *filename);

}  // namespace amplora

#endif
