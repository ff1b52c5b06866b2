/*
 * Checks the two loudness figures taken from the gain bytes of an MP3 file. AmploraEXE smooths the
 * gains, trims both ends of the song and takes the root mean square of the rest;
 * AutoVolumeRegionEXE averages the gains of a given number of frames from a byte offset on. Both
 * return 0.0 when they can't measure, so a caller can't tell a missing file from a song that is
 * too short.
 */
#include <gtest/gtest.h>

#include <vector>

#include "amplora/amplora.h"
#include "header_analysis_fixture.h"

using amplora::test::Bytes;
using amplora::test::FrameShape;
using amplora::test::song_with_gains;
using amplora::test::TempFile;

namespace {

// Gains of 50 with a block of 100 over frames 299 to 306: the smoothed gains of frames 300 to
// 305 are exactly 100 and their neighbours are not, so the figure shows which frames it took.
std::vector<int> gains_with_block(int n) {
    std::vector<int> gains(static_cast<size_t>(n), 50);
    // The block is one frame wider on each side than the measured range, as smoothing mixes in the
    // direct neighbours. The index is unchecked, so n must be at least 307.
    for (int i = 299; i <= 306; ++i) gains[static_cast<size_t>(i)] = 100;
    return gains;
}

// At least six frames have to remain after trimming. With 806 frames the range 300 to 305 holds
// exactly six; with 805 it ends at 304 and the result is 0.0. Equal gains make the root mean
// square exact, so the doubles can be compared directly.
TEST(SongLoudness, RootMeanSquareOfTheSmoothedGainsBetweenTheTrimmedEnds) {
    struct Case {
        const char *what;
        std::vector<int> gains;
        double loudness;
    } cases[] = {
        // lowIndex 0 + 300, upperIndex 805 - 500: frames 300 to 305.
        {"806 frames measure frames 300 to 305", gains_with_block(806), 100.0},
        {"805 frames leave only 5 frames", gains_with_block(805), 0.0},
        {"all gains 0 are all out of range, but 0", std::vector<int>(40, 0), 0.0},
        {"all gains 255 measure the whole curve", std::vector<int>(40, 255), 255.0},
        {"six frames of 255 are enough", std::vector<int>(6, 255), 255.0},
        {"five are not", std::vector<int>(5, 255), 0.0},
        {"a single frame", {120}, 0.0},
        {"no frames", {}, 0.0},
    };
    for (const Case &c : cases) {
        TempFile file = song_with_gains(c.gains);
        EXPECT_EQ(AmploraEXE(file.c_path()), c.loudness) << c.what;
    }
}

TEST(SongLoudness, AFileThatCannotBeOpenedGivesZero) {
    std::string missing = amplora::test::missing_path(".mp3");
    EXPECT_EQ(AmploraEXE(missing.data()), 0.0);
}

// A plain mean without smoothing: (100 + 110 + 120) / 3 = 110. If fewer frames follow than were
// asked for, the result is 0.0, not the mean of those found.
TEST(RegionLoudness, MeanGainOfTheFramesFromTheOffsetOn) {
    FrameShape stereo;  // MPEG-1 joint stereo, 417 bytes
    Bytes content = amplora::test::id3v2_tag(90);
    amplora::test::append(content, amplora::test::mp3_frames_with_gains(stereo, {100, 110, 120}));
    TempFile file(content, ".mp3");
    // The tag's 10-byte header and 90-byte body put the first frame at 100; the next two are at
    // 517 and 934. Starting at 105 misses the first header, so the search goes on to 517 and gives
    // (110 + 120) / 2 = 115.
    const int audio = 100;
    const int frameLen = amplora::test::frame_length(stereo);
    struct Case {
        const char *what;
        int startPt;
        int nframe;
        double loudness;
    } cases[] = {
        {"three frames", audio, 3, 110.0},
        {"a fourth frame is missing", audio, 4, 0.0},
        {"from the second frame", audio + frameLen, 2, 115.0},
        {"an offset inside a frame resumes at the next header", audio + 5, 2, 115.0},
        {"from the start of the file the tag holds no header", 0, 1, 100.0},
        {"no frames asked for", audio, 0, 0.0},
        {"a negative count", audio, -3, 0.0},
        {"a negative offset", -1, 1, 0.0},
        {"an offset within the last 12 bytes", static_cast<int>(content.size()) - 12, 1, 0.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AutoVolumeRegionEXE(file.c_path(), c.startPt, c.nframe), c.loudness) << c.what;
    }
    std::string missing = amplora::test::missing_path(".mp3");
    EXPECT_EQ(AutoVolumeRegionEXE(missing.data(), 0, 1), 0.0);
}

}  // namespace
