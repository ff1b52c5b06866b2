/*
 * Turns a song's height curve into pairs of level and end frame. MelvariEXE averages the measured
 * stretch in chunks, grades each average against two thresholds taken from the song's own
 * extremes, and merges neighbouring chunks of equal level. The pair count goes out through a
 * global, so read GetMelvariFrameNum before another run overwrites it.
 */
#include "section_map.h"

#include <cstdlib>
#include <new>
#include <optional>

#include "amplora/amplora.h"
#include "amplora_log.h"
#include "gain_curves.h"

extern "C" {
AMPLORA_EXPORT int numSectionRegion = 0;
}

namespace amplora {

// Averages from 10 to 110 put the highlight threshold at 88 and the intro threshold at 45.
SectionThresholds section_thresholds(double minAvg, double maxAvg) {
    return {minAvg + 0.78 * (maxAvg - minAvg), minAvg + 0.35 * (maxAvg - minAvg)};
}

int section_level(double average, const SectionThresholds &thresholds) {
    // Tested first, so when all averages are equal, and both thresholds equal them, every chunk
    // gets level 2.
    if (average >= thresholds.highlight) return 2;
    return average < thresholds.intro ? 0 : 1;
}

// Levels 0, 1, 1, 2 with lowIndex 50, upperIndex 1250 and 1400 frames give (0, 350), (1, 950), (2,
// 1250), (0, 1400).
int write_section_map(const std::vector<int> &levels, int lowIndex, int upperIndex, int mNumFrames,
                      int *out) {
    int k = 0;
    const auto write = [&](int level, int endFrame) {
        out[2 * k] = level;
        out[2 * k + 1] = endFrame;
        ++k;
    };
    // The frames before lowIndex open the song as a quiet section.
    int refMelvari = 0;
    int p = lowIndex;
    for (int curMelvari : levels) {
        if (curMelvari != refMelvari) {
            write(refMelvari, p);
            refMelvari = curMelvari;
        }
        p += INTERVALFRAME;
    }
    // A quiet last run is not closed here: the final pair carries it on to the last frame.
    if (refMelvari != 0) write(refMelvari, upperIndex);
    write(0, mNumFrames);
    return k;
}

namespace {

int *section_map(const char *filename) {
    std::optional<std::vector<double>> heights = song_height_curve(filename);
    if (!heights) return nullptr;
    const int mNumFrames = static_cast<int>(heights->size());
    const MeasuredStretch stretch = measured_stretch(*heights, kHeightStretch);
    if (chunk_count(stretch.nCalcFrame(), INTERVALFRAME) < kMinSectionChunks) return nullptr;
    const ChunkAverages chunks = chunk_averages(*heights, stretch, INTERVALFRAME);
    heights.reset();

    const SectionThresholds thresholds = section_thresholds(chunks.minAvg, chunks.maxAvg);
    AMPLORA_HEADER_LOGE("highlight_threshold: %lf\n", thresholds.highlight);
    AMPLORA_HEADER_LOGE("intro_threshold: %lf\n", thresholds.intro);

    std::vector<int> levels;
    levels.reserve(chunks.averages.size());
    for (double average : chunks.averages) levels.push_back(section_level(average, thresholds));

    // Handed to a C caller, who frees it with free().
    const size_t room = 2 * (levels.size() + 2);
    int *melvariIndexArr = static_cast<int *>(std::malloc(room * sizeof(int)));
    if (melvariIndexArr == nullptr) return nullptr;
    numSectionRegion = write_section_map(levels, stretch.lowIndex, stretch.upperIndex, mNumFrames,
                                         melvariIndexArr);
    return melvariIndexArr;
}

}  // namespace
}  // namespace amplora

extern "C" AMPLORA_EXPORT int *MelvariEXE(char *filename) {
    // Cleared first, so that a null return leaves a count of 0 and not that of an earlier song.
    numSectionRegion = 0;
    try {
        return amplora::section_map(filename);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

extern "C" AMPLORA_EXPORT int GetMelvariFrameNum(void) { return numSectionRegion; }
