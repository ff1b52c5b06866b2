// The offsets and counts a native caller may hand the header family, from the whole int range:
// on an empty file, a 5-byte one and a song, each call gives its documented value, at once.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "header_analysis_fixture.h"
#include "log_recorder.h"

using amplora::test::Bytes;
using amplora::test::TempFile;

namespace {

constexpr int kSongFrames = 1000;
constexpr int kFrameLen = 52;  // the fixture's small MPEG-2 frame, at 22050 Hz

struct FileCase {
    const char *what;
    Bytes content;
    bool song;  // frames from offset 0, every kFrameLen bytes
};

std::vector<FileCase> files() {
    return {
        {"an empty file", {}, false},
        // The first bytes of a header: too short for a window of 12.
        {"a 5-byte file", {0xFF, 0xF3, 0x10, 0xC4, 0x00}, false},
        {"a song",
         amplora::test::mp3_frames_with_gains(amplora::test::small_frame(),
                                              amplora::test::even_body(kSongFrames)),
         true},
    };
}

std::vector<int> offsets(int file_size) {
    std::vector<int> values{0, -1, INT_MIN, file_size};
    for (int k = 0; k <= 12; ++k) values.push_back(INT_MAX - k);
    return values;
}

// What SMP3GetExactPt documents for a point `point` (the start plus one frame length): -1
// outside 0..INT_MAX; the first header at or after it while a window fits before the end; else
// 12 bytes before it.
int expected_exact_point(int64_t point, const FileCase &file) {
    if (point < 0 || point > INT_MAX) return -1;
    const int64_t size = static_cast<int64_t>(file.content.size());
    if (file.song && point < size - 12)
        return static_cast<int>((point + kFrameLen - 1) / kFrameLen * kFrameLen);
    return static_cast<int>(point - 12);
}

TEST(HeaderFamilyOffsets, EveryIntGivesItsDocumentedResultAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    for (const FileCase &file : files()) {
        TempFile mp3(file.content, ".mp3");
        const int size = static_cast<int>(file.content.size());
        for (const int offset : offsets(size)) {
            SCOPED_TRACE(std::string(file.what) + ", offset " + std::to_string(offset));
            const bool song_start = file.song && offset == 0;

            // Frames 0, 1 and 2 of the song: gains 0, 100, 100.
            EXPECT_EQ(AutoVolumeRegionEXE(mp3.c_path(), offset, 3), song_start ? 200.0 / 3 : 0.0);

            amplora::test::clear_log();
            int hz = -7, aFrameLen = -7;
            const int seconds = MelvariDataRetrieve(mp3.c_path(), &hz, &aFrameLen, offset);
            if (song_start) {
                EXPECT_EQ(seconds, (size - 128) / kFrameLen * 1152 / 22050);
                EXPECT_EQ(aFrameLen, kFrameLen);
            } else {
                EXPECT_EQ(seconds, 0);
                EXPECT_EQ(aFrameLen, -7) << "no frame, no length";
                const std::vector<std::string> texts = amplora::test::recorded_texts();
                ASSERT_FALSE(texts.empty());
                EXPECT_EQ(texts.back(),
                          offset < 0 ? "@ invalid ID3EndPoint : " + std::to_string(offset) + "\n"
                                     : std::string("@ no frame header found\n"));
            }

            // Quarter 0 of a song of 0 seconds is frame 1: the point lies one frame length on.
            for (const int frame_len : {0, kFrameLen}) {
                EXPECT_EQ(SMP3GetExactPt(mp3.c_path(), 0, 0, 22050, frame_len, offset),
                          expected_exact_point(int64_t{offset} + frame_len, file))
                    << "frame length " << frame_len;
            }
        }
    }
    // Each call reads a window or none; before the limit was held in 64 bits, one start near
    // INT_MAX alone spun for seconds to minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(HeaderFamilyOffsets, CountsAndQuartersAcrossTheIntRange) {
    TempFile song(amplora::test::mp3_frames_with_gains(amplora::test::small_frame(),
                                                       amplora::test::even_body(kSongFrames)),
                  ".mp3");
    // More frames than the song has: no figure, and no array of that size.
    EXPECT_EQ(AutoVolumeRegionEXE(song.c_path(), 0, INT_MAX), 0.0);
    // One chunk for the whole stretch: a single byte, 0.
    char *outline = MelvariWaveFormEXE(song.c_path(), INT_MAX);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(GetMelvariWaveFormNum(), 1);
    EXPECT_EQ(outline[0], 0);
    std::free(outline);
    EXPECT_EQ(MelvariWaveFormEXE(song.c_path(), INT_MIN), nullptr);

    // A quarter point whose frame number lies beyond the int range names no place.
    struct Quarter {
        int startFrameOffset, total_SongLen, SampleRateMS, aFrameLen;
    } const beyond[] = {
        {INT_MAX, INT_MAX, 22050, kFrameLen},
        {4, INT_MAX, INT_MAX, 1},
        {4, INT_MAX, INT_MIN, 1},
        {INT_MIN, INT_MAX, INT_MAX, 0},
    };
    for (const Quarter &q : beyond) {
        EXPECT_EQ(SMP3GetExactPt(song.c_path(), q.startFrameOffset, q.total_SongLen, q.SampleRateMS,
                                 q.aFrameLen, 0),
                  -1)
            << q.startFrameOffset << " " << q.total_SongLen << " " << q.SampleRateMS;
    }
}

TEST(HeaderFamilyOffsets, FrameNumbersBeyondTheIntRangeStopAtItsEnds) {
    EXPECT_EQ(SSeconds2Frames(1e12, 44100), INT_MAX);
    EXPECT_EQ(SSeconds2Frames(-1e12, 44100), INT_MIN);
    EXPECT_EQ(SSeconds2Frames(1e6, INT_MIN), INT_MIN);
    EXPECT_EQ(SSeconds2Frames(std::numeric_limits<double>::quiet_NaN(), 44100), 0);
    EXPECT_EQ(SSeconds2Frames(std::numeric_limits<double>::infinity(), 0), 0) << "0 × ∞ is NaN";
    // The last frame numbers an int holds are still converted exactly.
    EXPECT_EQ(SSeconds2Frames(INT_MAX - 1.0, 1152), INT_MAX);
    EXPECT_EQ(SSeconds2Frames(-1.5 * 1152.0 / 44100.0, 44100), 0) << "truncated toward zero";
}

}  // namespace
