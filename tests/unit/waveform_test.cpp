/*
 * Checks the conversion of a song's levels into one byte per chunk, scaled from 0 at the quietest
 * chunk to 100 at the loudest. One test feeds chunk averages straight to the scaling; the others
 * build a song from a list of gains and run the full call through outline_of. That call returns
 * only the bytes, while their count and the low index are fetched by separate functions
 * afterwards, so outline_of copies all three before another call can change them.
 */
#include "mp3_header_analysis/waveform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "amplora/amplora.h"
#include "header_analysis_fixture.h"
#include "log_recorder.h"

using amplora::test::song_with_gains;
using amplora::test::TempFile;

namespace {

// A song whose measured stretch runs `nCalcFrame` frames from frame 101, every height alike.
TempFile even_song_with_stretch(int nCalcFrame) {
    return song_with_gains(amplora::test::even_body(nCalcFrame + 402));
}

struct Outline {
    bool built;
    std::vector<int> bytes;
    int lowIndex;
};

Outline outline_of(char *path, int intervalVal) {
    // The returned block is released with free, not delete, so the deleter has to be given
    // explicitly.
    std::unique_ptr<char, decltype(&std::free)> bytes(MelvariWaveFormEXE(path, intervalVal),
                                                      &std::free);
    Outline outline{bytes != nullptr, {}, GetMelvariLowIndexPos()};
    // The count must be 0 when no bytes are returned; otherwise this loop would read through a
    // null pointer.
    for (int j = 0; j < GetMelvariWaveFormNum(); ++j) outline.bytes.push_back(bytes.get()[j]);
    return outline;
}

TEST(WaveformBytes, PercentOfTheWayFromTheQuietestToTheLoudestChunk) {
    struct Case {
        const char *what;
        std::vector<double> averages;
        std::vector<int> bytes;
    } cases[] = {
        {"quarters", {0.25, 0.5, 0.75}, {0, 50, 100}},
        {"0.3 / 0.6 comes out just below one half and is truncated", {0.2, 0.5, 0.8}, {0, 49, 100}},
        {"alike chunks", {0.4, 0.4, 0.4}, {0, 0, 0}},
        {"one chunk", {0.9}, {0}},
    };
    // For the quarters row, (0.5 - 0.25) / (0.75 - 0.25) gives 50. With alike averages the range
    // is 0, and the expected bytes are 0 instead of the result of a division by it.
    for (const Case &c : cases) {
        amplora::ChunkAverages chunks;
        chunks.averages = c.averages;
        for (double a : c.averages) {
            chunks.minAvg = std::min(a, chunks.minAvg);
            chunks.maxAvg = std::max(a, chunks.maxAvg);
        }
        // The filler 'x' is 120, outside 0 to 100, so a byte left unwritten fails the comparison.
        std::vector<char> out(c.averages.size(), 'x');
        amplora::write_waveform_bytes(chunks, out.data());
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.bytes) << c.what;
    }
}

TEST(Waveform, OneBytePerChunkOfTheStretch) {
    struct Case {
        const char *what;
        int nCalcFrame;
        int intervalVal;
        size_t bytes;
    } cases[] = {
        {"a short last chunk of 50", 950, 100, 10},
        {"full chunks", 1000, 100, 10},
        {"one chunk over the whole stretch", 1000, 1000, 1},
        {"a byte per frame", 30, 1, 30},
    };
    // The byte count is the stretch divided by the chunk length, rounded up: 950 frames in chunks
    // of 100 make nine full chunks and one of 50.
    for (const Case &c : cases) {
        TempFile file = even_song_with_stretch(c.nCalcFrame);
        const Outline outline = outline_of(file.c_path(), c.intervalVal);
        EXPECT_TRUE(outline.built) << c.what;
        // Alike heights in every chunk, the short one too: every byte 0.
        EXPECT_EQ(outline.bytes, std::vector<int>(c.bytes, 0)) << c.what;
        EXPECT_EQ(outline.lowIndex, 101) << c.what;
    }
}

TEST(Waveform, TracesTheLevelsOfASong) {
    // Quiet, body and loud chunks of 300 frames from frame 100 on: loud chunks average exactly
    // 1, quiet ones 0, a body chunk about 0.563.
    TempFile file = song_with_gains(amplora::test::worked_example_gains());
    const Outline outline = outline_of(file.c_path(), 300);
    // With 0 and 1 as the extremes, the body average of 0.563 becomes 56 after truncation.
    EXPECT_EQ(outline.bytes, (std::vector<int>{0, 56, 100, 100, 56, 0, 0}));
    EXPECT_EQ(outline.lowIndex, 100);
}

TEST(Waveform, EmptyResultsLeaveNoCount) {
    amplora::test::clear_log();
    TempFile song = even_song_with_stretch(1000);
    TempFile too_short = even_song_with_stretch(0);
    std::string missing = amplora::test::missing_path(".mp3");
    struct Case {
        const char *what;
        char *path;
        int intervalVal;
    } cases[] = {
        {"a stretch of no frames", too_short.c_path(), 100},
        {"a file that cannot be opened", missing.data(), 100},
        {"chunks of no frames", song.c_path(), 0},
        {"chunks of fewer than no frames", song.c_path(), -5},
    };
    for (const Case &c : cases) {
        // A good run first leaves a count of 10, so the 0 after the failing call shows that the
        // count was reset and not merely never set.
        ASSERT_TRUE(outline_of(song.c_path(), 100).built);
        ASSERT_EQ(GetMelvariWaveFormNum(), 10);
        const Outline outline = outline_of(c.path, c.intervalVal);
        EXPECT_FALSE(outline.built) << c.what;
        EXPECT_EQ(GetMelvariWaveFormNum(), 0) << c.what;
    }
    EXPECT_TRUE(amplora::test::recorded_log().empty()) << "the waveform logs nothing";
}

}  // namespace
