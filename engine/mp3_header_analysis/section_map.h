// The section map of a song: quiet passages (level 0), the ordinary body (1) and highlights
// (2), from the averages of 300-frame chunks of its height curve.
#ifndef AMPLORA_SECTION_MAP_H
#define AMPLORA_SECTION_MAP_H

#include <vector>

namespace amplora {

// Frames per chunk of the section map; every section boundary lies at a chunk start.
constexpr int INTERVALFRAME = 300;
// Fewer chunks than this give no map.
constexpr int kMinSectionChunks = 6;

struct SectionThresholds {
    double highlight;
    double intro;
};

// The chunk averages at 78 % and 35 % of the way from the smallest to the largest.
SectionThresholds section_thresholds(double minAvg, double maxAvg);

// 0 below the intro threshold, 2 at or above the highlight threshold, 1 between.
int section_level(double average, const SectionThresholds &thresholds);

// Writes the (level, end frame) pairs for chunks of these levels starting at lowIndex, closed
// at upperIndex and followed by the final (0, mNumFrames); `out` has room for levels.size() + 2
// pairs. Returns the number of pairs written.
int write_section_map(const std::vector<int> &levels, int lowIndex, int upperIndex, int mNumFrames,
                      int *out);

}  // namespace amplora

#endif
