/*
 * Scales the chunk averages of a song's height curve to one byte each. MelvariWaveFormEXE returns
 * the bytes, while their count and the frame where the first chunk starts are left in two globals,
 * which the getters report until the next call resets them.
 */
#include "waveform.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "amplora/amplora.h"

extern "C" {
AMPLORA_EXPORT int avgFrame_waveForm = 0;
AMPLORA_EXPORT int initFramePos = 0;
}

namespace amplora {

void write_waveform_bytes(const ChunkAverages &chunks, char *out) {
    const double span = chunks.maxAvg - chunks.minAvg;
    for (size_t j = 0; j < chunks.averages.size(); ++j) {
        // An average of 35 between 20 and 60 gives 37, and the largest gives 100. A span of 0
        // would make the quotient NaN, which has no int value.
        out[j] = span == 0.0 ? 0
                             : static_cast<char>(static_cast<int>(
                                   (chunks.averages[j] - chunks.minAvg) / span * 100.0));
    }
}

namespace {

char *waveform(const char *filename, int intervalVal) {
    std::optional<std::vector<double>> heights = song_height_curve(filename);
    if (!heights) return nullptr;
    const MeasuredStretch stretch = measured_stretch(*heights, kHeightStretch);
    // Stored before the chunk check, so it can be nonzero after a null return; the byte count is
    // set only once the array is filled.
    initFramePos = stretch.lowIndex;
    if (chunk_count(stretch.nCalcFrame(), intervalVal) <= 0) return nullptr;
    const ChunkAverages chunks = chunk_averages(*heights, stretch, intervalVal);
    heights.reset();

    // Handed to a C caller, who frees it with free().
    const size_t count = chunks.averages.size();
    char *average_gain = static_cast<char *>(std::malloc(count));
    if (average_gain == nullptr) return nullptr;
    write_waveform_bytes(chunks, average_gain);
    avgFrame_waveForm = static_cast<int>(count);
    return average_gain;
}

}  // namespace
}  // namespace amplora

extern "C" AMPLORA_EXPORT char *MelvariWaveFormEXE(char *filename, int intervalVal) {
    initFramePos = 0;
    avgFrame_waveForm = 0;
    // Chunks of no frames would divide by zero.
    if (intervalVal < 1) return nullptr;
    try {
        return amplora::waveform(filename, intervalVal);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

extern "C" AMPLORA_EXPORT int GetMelvariWaveFormNum(void) { return avgFrame_waveForm; }

extern "C" AMPLORA_EXPORT int GetMelvariLowIndexPos(void) { return initFramePos; }
