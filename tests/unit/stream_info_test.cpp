/*
 * Checks how a song's sample rate, frame length and duration are read from its first MP3 header,
 * and how a position in the song is turned into the byte offset of a frame header. The fixture
 * writes one large song for its whole suite, and each of its tests starts with an empty log. A
 * second suite, without the fixture, covers inputs that give no figures: it makes its own small
 * files and clears the log itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "log_recorder.h"
#include "mp3_builder.h"
#include "temp_file.h"

using amplora::test::Bytes;
using amplora::test::FrameShape;
using amplora::test::LogLine;
using amplora::test::TempFile;

namespace {

constexpr int kFileSize = 4000000;
constexpr int kAudioStart = 1000;
constexpr int kFrameLen = 417;  // 128 kbit/s at 44100 Hz, no padding

// A constant-bit-rate song of exactly 4 000 000 bytes whose audio starts at 1000.
class StreamInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Bytes content = amplora::test::id3v2_tag(kAudioStart - 10);
        // 3999000 / 417 truncates to 9589, so one more frame is added and the resize cuts it
        // short. Without it the resize would pad the end with zeros.
        const int frames = (kFileSize - kAudioStart) / kFrameLen + 1;
        amplora::test::append(content, amplora::test::mp3_frames(FrameShape{}, frames));
        content.resize(kFileSize);
        song_ = new TempFile(content, ".mp3");
    }
    static void TearDownTestSuite() {
        delete song_;
        song_ = nullptr;
    }
    void SetUp() override { amplora::test::clear_log(); }

    static int quarter_point(int startFrameOffset, int total_SongLen, int aFrameLen = kFrameLen) {
        return SMP3GetExactPt(song_->c_path(), startFrameOffset, total_SongLen, 44100, aFrameLen,
                              kAudioStart);
    }
    // The frame, counted from 1, that holds second `seconds` at 44100 Hz.
    static int frame_at(int seconds) { return static_cast<int>(44100.0 * seconds / 1152.0 + 1.0); }

    static TempFile *song_;
};
TempFile *StreamInfo::song_ = nullptr;

TEST_F(StreamInfo, FactsOfTheFirstHeaderAndTheSongLength) {
    ASSERT_EQ(MelvariInit(song_->c_path()), kAudioStart);
    int hz = 0, aFrameLen = 0;
    // The last 128 bytes are left out of the count: 3998872 / 417 gives 9589 frames. At 1152
    // samples each and 44100 Hz that is 250.49 s, reported as 250.
    const int total_FrameNum = (kFileSize - kAudioStart - 128) / kFrameLen;
    EXPECT_EQ(MelvariDataRetrieve(song_->c_path(), &hz, &aFrameLen, kAudioStart), 250);
    EXPECT_EQ(hz, 44100);
    EXPECT_EQ(aFrameLen, kFrameLen);
    EXPECT_EQ(amplora::test::recorded_log(),
              (std::vector<LogLine>{
                  {4, "jni", "In the mp3 parser process\n"},
                  {4, "jni", "total_FrameNum  : " + std::to_string(total_FrameNum) + "\n"},
                  {4, "jni", "SampleRateMS  : 44100\n"},
                  {4, "jni", "ID3EndPoint  : 1000\n"},
                  {4, "jni", "FileSizeMS  : 4000000\n"},
                  {4, "jni", "aFrameLen  : 417\n"},
                  {4, "jni", "total_SongLen  : 250\n"},
              }));
}

TEST_F(StreamInfo, QuarterPointsLandOnTheNextFrameHeader) {
    // The first number picks quarters of the length: 2 of 250 s gives 125 s, 1 gives 62 s after
    // truncation, and 4 gives the whole. Second 125 is in frame 4786, so the offset is 1000 + 4786
    // * 417 = 1996762.
    struct Case {
        const char *what;
        int startFrameOffset;
        int total_SongLen;
        int aFrameLen;
        int offset;
    } cases[] = {
        {"the middle: 125 s", 2, 250, kFrameLen, kAudioStart + frame_at(125) * kFrameLen},
        {"a quarter: 62 s", 1, 250, kFrameLen, kAudioStart + frame_at(62) * kFrameLen},
        {"a negative count is a quarter", -1, 250, kFrameLen,
         kAudioStart + frame_at(62) * kFrameLen},
        {"the start lands one frame in", 0, 250, kFrameLen, kAudioStart + kFrameLen},
        {"a point inside a frame moves to the next header", 0, 250, 400, kAudioStart + kFrameLen},
        {"a point past the end gives 12 bytes before it", 4, 400, kFrameLen,
         kAudioStart + frame_at(400) * kFrameLen - 12},
    };
    // With a frame length of 400 the computed point is 1400, and the next header is at 1417. The
    // 400 s point, 6386521, lies past the 4000000 bytes, so no header can be found there and the
    // result is that point less 12.
    for (const Case &c : cases) {
        EXPECT_EQ(quarter_point(c.startFrameOffset, c.total_SongLen, c.aFrameLen), c.offset)
            << c.what;
    }
}

TEST(StreamInfoMends, NoHeaderNoFileOrNoPlaceGiveNoFigures) {
    amplora::test::clear_log();
    // A run of 0x33 bytes never contains the 0xFF that an MPEG frame sync begins with.
    TempFile no_header(Bytes(2000, 0x33), ".mp3");
    int hz = 0, aFrameLen = 0;
    EXPECT_EQ(MelvariDataRetrieve(no_header.c_path(), &hz, &aFrameLen, 0), 0)
        << "no frame length to divide by";
    EXPECT_EQ(aFrameLen, 0);
    EXPECT_EQ(amplora::test::recorded_log(),
              (std::vector<LogLine>{{6, "jni", "@ no frame header found\n"}}));

    std::string missing = amplora::test::missing_path(".mp3");
    // Both places hold marker values, so a write after the failed open would show.
    hz = 22050, aFrameLen = 209;
    EXPECT_EQ(MelvariDataRetrieve(missing.data(), &hz, &aFrameLen, 0), 0);
    EXPECT_EQ(hz, 22050);
    EXPECT_EQ(aFrameLen, 209);
    EXPECT_EQ(SMP3GetExactPt(missing.data(), 1, 250, 44100, 417, 0), -1);

    TempFile frames(amplora::test::mp3_frames(FrameShape{}, 20), ".mp3");
    EXPECT_EQ(MelvariDataRetrieve(frames.c_path(), &hz, &aFrameLen, -5), 0);
    // The quarter point is 989958 bytes past the start, so adding it to -2000000000 stays
    // negative.
    EXPECT_EQ(SMP3GetExactPt(frames.c_path(), 1, 250, 44100, 417, -2000000000), -1)
        << "a point before the file";
    // Second 1000000 at 48000 Hz falls in frame 41666667; times 1441 that is about 60 billion, far
    // above the int limit of 2147483647.
    EXPECT_EQ(SMP3GetExactPt(frames.c_path(), 4, 1000000, 48000, 1441, 0), -1)
        << "a point past any int offset";
}

TEST_F(StreamInfo, MissingResultPlacesAreRefusedBeforeTheFileIsRead) {
    int hz = 11025, aFrameLen = 99;
    struct Case {
        const char *what;
        int *hz;
        int *aFrameLen;
    } cases[] = {
        {"no hz", nullptr, &aFrameLen},
        {"no aFrameLen", &hz, nullptr},
        {"neither", nullptr, nullptr},
    };
    // The path is a readable song, so the 0 comes from the null pointers alone. The log must hold
    // just the one error line, without the line that opens a normal parse.
    for (const Case &c : cases) {
        amplora::test::clear_log();
        EXPECT_EQ(MelvariDataRetrieve(song_->c_path(), c.hz, c.aFrameLen, kAudioStart), 0)
            << c.what;
        EXPECT_EQ(amplora::test::recorded_log(),
                  (std::vector<LogLine>{{6, "jni", "@ hz or aFrameLen is null\n"}}))
            << c.what;
    }
    EXPECT_EQ(hz, 11025) << "the place given is left as it was";
    EXPECT_EQ(aFrameLen, 99);
}

}  // namespace
