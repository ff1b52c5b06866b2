/*
 * Pins down how MP3 frame headers are found and decoded, where a frame's gain byte sits, how long
 * a leading ID3v2 tag is, and how frame counts convert to seconds and back. The search tests write
 * bytes to a temporary file, open it at a start offset and run a 12-byte window over it: find_next
 * stops at a usable header, then skip_frame or resume moves the search on. Positions count from
 * the start offset, not from the start of the file. The search reads through a raw FILE pointer,
 * so the handle must outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "log_recorder.h"
#include "mp3_header_analysis/frame_header_search.h"
#include "mp3_header_analysis/mpeg_header.h"
#include "temp_file.h"

using amplora::FrameHeaderSearch;
using amplora::test::Bytes;
using amplora::test::TempFile;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null after a
// failed open.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// The search takes over the file where it stands, so start has to match the start offset given to
// FrameHeaderSearch. A failed open is reported with EXPECT, because ASSERT cannot be used in a
// function that returns a value, and the seek is then skipped.
OpenFile open_at(const TempFile &file, long start) {
    OpenFile fp(std::fopen(file.path().c_str(), "rb"));
    EXPECT_NE(fp, nullptr);
    if (fp) std::fseek(fp.get(), start, SEEK_SET);
    return fp;
}

// Taking the larger size means the bytes are never cut. The fill is zero, which can't be mistaken
// for the 0xFF that begins a header.
Bytes padded(Bytes bytes, size_t size) {
    bytes.resize(std::max(bytes.size(), size), 0);
    return bytes;
}

// In the first row the third byte 0x90 holds bit-rate index 9 (128 kbit/s) and sample-rate index 0
// (44100 Hz), which gives 144 * 128000 / 44100 = 417.96, cut to 417 bytes. 0x92 also sets the
// padding bit and so adds one byte.
TEST(FrameHeaderSearch, AcceptsLayerThreeHeadersAndReadsTheirFields) {
    struct Case {
        const char *what;
        Bytes bytes;
        int version, bitRate, sampleRate, padding;
        bool singleChannel;
        int frameLen;
        int pos, offset;  // where the header was found, and the window's carried-over bytes
    } cases[] = {
        {"MPEG-1 joint stereo", {0xFF, 0xFB, 0x90, 0x44}, 1, 128, 44100, 0, false, 417, 0, 0},
        {"padding bit", {0xFF, 0xFB, 0x92, 0x44}, 1, 128, 44100, 1, false, 418, 0, 0},
        {"MPEG-2 64 kbit/s 22050 Hz", {0xFF, 0xF3, 0x80, 0x44}, 2, 64, 22050, 0, false, 417, 0, 0},
        {"320 kbit/s 48000 Hz", {0xFF, 0xFB, 0xE4, 0x00}, 1, 320, 48000, 0, false, 960, 0, 0},
        {"MPEG-1 without CRC, single channel",
         {0xFF, 0xFA, 0x18, 0xC0},
         1,
         32,
         32000,
         0,
         true,
         144,
         0,
         0},
        {"MPEG-2 without CRC", {0xFF, 0xF2, 0xA8, 0x80}, 2, 96, 16000, 0, false, 864, 0, 0},
        {"0xFF 0xFF: found one byte later",
         {0xFF, 0xFF, 0xFB, 0x90, 0x44},
         1,
         128,
         44100,
         0,
         false,
         417,
         1,
         11},
        {"after three stray bytes",
         {0x00, 0x12, 0xFE, 0xFF, 0xFB, 0x90, 0x44},
         1,
         128,
         44100,
         0,
         false,
         417,
         3,
         9},
        {"after a window without 0xFF",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0xFB, 0x90, 0x44},
         1,
         128,
         44100,
         0,
         false,
         417,
         12,
         0},
    };
    for (const Case &c : cases) {
        // 64 bytes leave the search a limit of 64 - 12 = 52, well past the latest header in the
        // table, at 12.
        TempFile file(padded(c.bytes, 64));
        OpenFile fp = open_at(file, 0);
        FrameHeaderSearch search(fp.get(), 64, 0);
        // ASSERT, not EXPECT, because the checks below read a header that exists only after a
        // successful find.
        ASSERT_TRUE(search.find_next()) << c.what;
        const amplora::Mp3FrameHeader &h = search.header();
        EXPECT_EQ(h.mpgVersion, c.version) << c.what;
        EXPECT_EQ(h.bitRate, c.bitRate) << c.what;
        EXPECT_EQ(h.sampleRate, c.sampleRate) << c.what;
        EXPECT_EQ(h.padding, c.padding) << c.what;
        EXPECT_EQ(h.singleChannel, c.singleChannel) << c.what;
        EXPECT_EQ(amplora::mp3_frame_length(h), c.frameLen) << c.what;
        EXPECT_EQ(search.pos(), c.pos) << c.what;
        // While the window slides within its 12 bytes, pos and offset add up to 12: a header at
        // index 3 keeps 9 bytes and reads 3 new ones. A window without 0xFF is dropped whole, so
        // nothing is carried over and offset is 0.
        EXPECT_EQ(search.offset(), c.offset) << c.what;
        // The window is realigned on the header, even when the header began in the middle of the
        // previous window.
        EXPECT_EQ(search.window()[0], 0xFF) << c.what;
        EXPECT_EQ(search.reader().tell(), c.pos + 12)
            << c.what << ": the file stands 12 bytes past the header";
    }
}

// A bad second byte costs one byte, since that byte may itself be the 0xFF of a real header. When
// the second byte is fine and the third is not, both leading bytes go, because 0xFB or 0xF3 can't
// start a header. Without a leading 0xFF the window moves to the next 0xFF, or by its full 12
// bytes.
TEST(FrameHeaderSearch, DropsUnusableCandidatesByOneOrTwoBytes) {
    struct Case {
        const char *what;
        Bytes window;
        int pos, offset;  // after one pass
    } cases[] = {
        {"MPEG-2.5", {0xFF, 0xE3, 0x90, 0x44}, 1, 11},
        {"Layer II", {0xFF, 0xFD, 0x90, 0x44}, 1, 11},
        {"0xFF 0xFF", {0xFF, 0xFF, 0x00, 0x44}, 1, 11},
        {"free format", {0xFF, 0xFB, 0x00, 0x44}, 2, 10},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x44}, 2, 10},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x44}, 2, 10},
        {"MPEG-2 sample-rate index 3", {0xFF, 0xF3, 0x8C, 0x44}, 2, 10},
        {"no 0xFF in the window", {0x00, 0x44, 0xFE}, 12, 0},
        {"0xFF at index 5", {0, 0, 0, 0, 0, 0xFF, 0xE3}, 5, 7},
    };
    for (const Case &c : cases) {
        const Bytes window = padded(c.window, 12);
        {
            // A limit of 1 stops the search after exactly one pass.
            TempFile file(window);
            OpenFile fp = open_at(file, 0);
            // The size is taken from the argument, not measured: 13 - 12 - 0 gives the limit of 1,
            // though the file holds 12 bytes. The smallest step is 1, so pos reaches the limit
            // after the first pass.
            FrameHeaderSearch search(fp.get(), 13, 0);
            EXPECT_FALSE(search.find_next()) << c.what;
            EXPECT_EQ(search.pos(), c.pos) << c.what;
            EXPECT_EQ(search.offset(), c.offset) << c.what;
        }
        // A whole file of such windows holds no header at all.
        Bytes repeated;
        // 50 windows of 12 bytes make 600 bytes and a limit of 588. This also covers candidates
        // that are met while the window holds carried-over bytes.
        for (int i = 0; i < 50; ++i) repeated.insert(repeated.end(), window.begin(), window.end());
        TempFile file(repeated);
        OpenFile fp = open_at(file, 0);
        FrameHeaderSearch search(fp.get(), static_cast<int>(repeated.size()), 0);
        EXPECT_FALSE(search.find_next()) << c.what;
        // At least, not equal: one step can be up to 12 bytes long and may carry pos beyond the
        // limit.
        EXPECT_GE(search.pos(), search.limit()) << c.what;
    }
}

TEST(FrameHeaderSearch, WalksFrameByFrameFromTheStartOffsetAndStopsBeforeTheLastWindow) {
    // 7 stray bytes, then frames of 417 and 418 bytes; the search starts after the stray bytes.
    Bytes song = {1, 2, 3, 4, 5, 6, 7};
    const Bytes first = padded({0xFF, 0xFB, 0x90, 0x44}, 417);
    const Bytes second = padded({0xFF, 0xFB, 0x92, 0x44}, 418);
    song.insert(song.end(), first.begin(), first.end());
    song.insert(song.end(), second.begin(), second.end());
    // A third header in the last 12 bytes is never looked at.
    song.insert(song.end(), {0xFF, 0xFB, 0x90, 0x44, 0, 0, 0, 0, 0, 0, 0, 0});
    TempFile file(song);
    OpenFile fp = open_at(file, 7);
    FrameHeaderSearch search(fp.get(), static_cast<int>(song.size()), 7);
    // Here 7 + 417 + 418 + 12 = 854 bytes, so the limit is 854 - 12 - 7 = 835, exactly where the
    // third header starts.
    EXPECT_EQ(search.limit(), static_cast<int>(song.size()) - 12 - 7);

    std::vector<int> found_at;
    while (search.find_next()) {
        found_at.push_back(search.pos());
        // Without the skip the next find would not start from the end of this frame. The length
        // has to come from the header just found, as the padded second frame is one byte longer.
        search.skip_frame(amplora::mp3_frame_length(search.header()));
    }
    EXPECT_EQ(found_at, (std::vector<int>{0, 417}));
    // The failed find leaves pos at the limit, 835, the end of the second frame.
    EXPECT_EQ(search.pos(), 417 + 418);
}

TEST(FrameHeaderSearch, ResumeMovesFileAndPositionIndependently) {
    // The decoding pipeline jumps pos ahead of the file at its start frame.
    const Bytes frame = padded({0xFF, 0xFB, 0x90, 0x44}, 417);
    Bytes song;
    for (int i = 0; i < 3; ++i) song.insert(song.end(), frame.begin(), frame.end());
    TempFile file(song);
    OpenFile fp = open_at(file, 0);
    // The claimed size only sets the limit, here 99988, so that the jump to 41700 stays below it.
    FrameHeaderSearch search(fp.get(), 100000, 0);
    ASSERT_TRUE(search.find_next());
    // Both arguments are relative. The file stands at 12 after the first window, so 12 + 405 = 417
    // is the second frame, while pos goes from 0 to 41700. Carried-over bytes are discarded, which
    // is why offset is 0 afterwards.
    search.resume(417 - 12, 41700);
    ASSERT_TRUE(search.find_next());
    EXPECT_EQ(search.pos(), 41700);
    EXPECT_EQ(search.reader().tell(), 417 + 12);
    EXPECT_EQ(search.offset(), 0);
}

TEST(FrameHeaderSearch, FindsNoHeaderInZerosWalkedTwice) {
    // A search walked to its limit and moved back to the start walks the same bytes again,
    // now from the block it holds; four zero bytes are no header there either.
    TempFile file(Bytes(64, 0));
    OpenFile fp = open_at(file, 0);
    FrameHeaderSearch search(fp.get(), 64, 0);
    EXPECT_FALSE(search.find_next());
    // Moving back by the current values returns both the file and pos to 0, whatever the first
    // walk left there.
    search.resume(-search.reader().tell(), -search.pos());
    EXPECT_EQ(search.pos(), 0);
    EXPECT_FALSE(search.find_next());
    EXPECT_GE(search.pos(), search.limit());
}

// Bits count from the start of the header, so b9 begins at bit 72. The bytes are 10100101 11000011
// 10010110: bits 87-94 are 1 1001011 = 203, bits 78-85 are 01 110000 = 112, and bits 73-80 are
// 0100101 1 = 75. The field straddles two bytes in each case, so a shift that is off by one shows
// up.
TEST(MpegHeader, GainByteByVersionAndChannelMode) {
    // The same side-information bytes b9..b11 = A5 C3 96 under each header.
    struct Case {
        const char *what;
        unsigned char b1, b3;
        int gain;
    } cases[] = {
        {"MPEG-1 single channel, bits 87-94", 0xFB, 0xC0, 203},
        {"MPEG-1 single channel without CRC reads the same bits", 0xFA, 0xC0, 203},
        {"MPEG-2 single channel, bits 78-85", 0xF3, 0xC0, 112},
        {"MPEG-1 stereo, bits 73-80", 0xFB, 0x00, 75},
        {"MPEG-1 dual channel", 0xFA, 0x80, 75},
        {"MPEG-2 joint stereo has none", 0xF3, 0x40, 0},
    };
    for (const Case &c : cases) {
        const Bytes window = {0xFF, c.b1, 0x90, c.b3, 0, 0, 0, 0, 0, 0xA5, 0xC3, 0x96};
        TempFile file(padded(window, 64));
        OpenFile fp = open_at(file, 0);
        FrameHeaderSearch search(fp.get(), 64, 0);
        ASSERT_TRUE(search.find_next()) << c.what;
        EXPECT_EQ(amplora::mp3_frame_gain(search.header(), search.window()), c.gain) << c.what;
    }
}

// The result is the 10-byte tag header plus the size, whose bytes carry 7 bits each: 0x02 0x01 is
// 2 * 128 + 1 = 257, so the tag ends at 267. An empty tag still ends at 10, while 0 stands for no
// tag, a header cut short or a file that can't be opened.
TEST(Id3Tag, MelvariInitFindsTheEndOfALeadingTag) {
    struct Case {
        const char *what;
        Bytes bytes;
        int end;
    } cases[] = {
        {"empty file", {}, 0},
        {"one byte", {'I'}, 0},
        {"two bytes", {'I', 'D'}, 0},
        {"size bytes cut short", {'I', 'D', '3', 3, 0, 0, 0, 0}, 0},
        {"tag of 257 bytes", {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02, 0x01}, 267},
        {"empty tag", {'I', 'D', '3', 4, 0, 0x80, 0, 0, 0, 0}, 10},
        {"ID4 is no tag", {0x49, 0x44, 0x34, 3, 0, 0, 0, 0, 2, 1}, 0},
        {"lower-case id3 is no tag", {0x69, 0x64, 0x33, 3, 0, 0, 0, 0, 2, 1}, 0},
        {"a tag only counts at offset 0", {0, 'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 0},
    };
    for (const Case &c : cases) {
        TempFile file(c.bytes, ".mp3");
        EXPECT_EQ(MelvariInit(file.c_path()), c.end) << c.what;
    }
    std::string missing = amplora::test::missing_path(".mp3");
    EXPECT_EQ(MelvariInit(missing.data()), 0);
}

// The four bytes are joined 7 bits at a time and written back as a big-endian number, so the
// caller's array changes. For 01 02 03 04 the sum is 0x208184, stored as 00 20 81 84.
TEST(Id3Tag, SizeBytesArePackedInPlace) {
    struct Case {
        Bytes in, packed;
        int size;
    } cases[] = {
        {{0x00, 0x00, 0x02, 0x01}, {0x00, 0x00, 0x01, 0x01}, 257},
        {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, 0},
        {{0x7F, 0x7F, 0x7F, 0x7F}, {0x0F, 0xFF, 0xFF, 0xFF}, (1 << 28) - 1},
        {{0x01, 0x02, 0x03, 0x04}, {0x00, 0x20, 0x81, 0x84}, (1 << 21) + (2 << 14) + (3 << 7) + 4},
        // Bit 7 is not rejected: from s0 it survives as bit 28, from s3 it stays bit 7.
        {{0x80, 0x00, 0x00, 0x00}, {0x10, 0x00, 0x00, 0x00}, 1 << 28},
        {{0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x80}, 128},
    };
    for (const Case &c : cases) {
        // A copy, because the call overwrites its argument and c.in would no longer hold the
        // input.
        Bytes arr = c.in;
        EXPECT_EQ(SID3Hexa2Deci(arr.data()), c.size);
        EXPECT_EQ(arr, c.packed);
    }
    amplora::test::clear_log();
    EXPECT_EQ(SID3Hexa2Deci(nullptr), 0);
    EXPECT_EQ(amplora::test::recorded_log(),
              (std::vector<amplora::test::LogLine>{{6, "jni", "@ SID3Hexa2Deci: arr is null\n"}}));
}

// A frame is 1152 samples. 100 frames at 44100 Hz last 2.61 s and give 2.0, the fraction being
// dropped. The way back counts frames from 1: 10 s is 382.8 frames, cut to 382 and raised to 383,
// and 0 s is frame 1.
TEST(FrameTime, ConvertsBetweenFramesAndSeconds) {
    EXPECT_EQ(SFrames2Seconds(100, 44100), 2.0);
    EXPECT_EQ(SFrames2Seconds(38, 44100), 0.0) << "whole seconds only";
    EXPECT_EQ(SFrames2Seconds(10000, 24000), 480.0);
    for (int rate : {16000, 22050, 44100, 48000}) EXPECT_EQ(SSeconds2Frames(0.0, rate), 1);
    EXPECT_EQ(SSeconds2Frames(10.0, 44100), 383);
    EXPECT_EQ(SSeconds2Frames(125.0, 44100), 4786);
}

TEST(FrameTime, LongSongsAndAZeroRateStaySound) {
    // 2 000 000 frames (about 14.5 hours): frames x 1152 no longer fits 32 bits.
    EXPECT_EQ(SFrames2Seconds(2000000, 44100), 52244.0);
    // A rate of zero gives 0 instead of a division by zero.
    EXPECT_EQ(SFrames2Seconds(100, 0), 0.0);
}

}  // namespace
