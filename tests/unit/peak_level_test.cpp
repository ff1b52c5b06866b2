/*
 * Checks the two steps that turn decoded PCM into a loudness figure: a buffer of 16-bit samples is
 * reduced to its peak level, and the levels of a song are averaged with an offset for the format.
 * The levels travel in a FrameGains, but how many of them count is held in the shared mMaxFrames,
 * which has to be set before finish_average. That call also releases the gains, so they can't be
 * used afterwards. The log lines are compared in order.
 */
#include "peak_level.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "log_recorder.h"
#include "media_buffers.h"

using amplora::test::LogLine;
using amplora::test::P;

namespace {

// The record only points at the buffer, so the local copy must live until the measurement returns.
// The size is given in bytes, not samples.
double peak_of(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> buffer = bytes;
    SCMN_AUDB record{};
    record.a[0] = buffer.data();
    record.b[0] = static_cast<int>(buffer.size());
    return amplora::measure_peak_level(record);
}

// Samples are little-endian and signed; the magnitude is taken first and then shifted right by 7.
// 0x8000 is -32768, so 32768 >> 7 = 256, one more than the positive side reaches. 0xFF81 is -127
// and shifts to 0.
TEST(PeakLevel, ReducesOneBufferToItsLargestShiftedMagnitude) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        double level;
    } cases[] = {
        {"digital silence", {0, 0, 0, 0}, 0.0},
        {"-32768 reaches 256", {0x00, 0x80}, 256.0},
        {"32767 gives 255", {0xFF, 0x7F}, 255.0},
        {"magnitudes below 128 give 0", {127, 0, 0x81, 0xFF}, 0.0},
        {"one byte holds no sample", {0xFF}, 0.0},
        {"an odd last byte is ignored", {0, 0x40, 0, 0x20, 0x80}, 128.0},
        {"all samples count, whatever the channel", {0, 0x01, 0, 0xC0}, 128.0},
    };
    for (const Case &c : cases) EXPECT_EQ(peak_of(c.bytes), c.level) << c.what;
}

class FinishAverage : public ::testing::Test {
protected:
    void SetUp() override { amplora::test::clear_log(); }

    // Room is made for the full kTotalFrames, of which only the first levels.size() entries are
    // filled. mMaxFrames has to be set to that number before the finish.
    int finish(const std::vector<double> &levels, const amplora::FormatAverage &format) {
        amplora::FrameGains gains;
        EXPECT_TRUE(gains.allocate(amplora::kTotalFrames));
        for (size_t i = 0; i < levels.size(); ++i) gains[static_cast<int>(i)] = levels[i];
        mMaxFrames = static_cast<int>(levels.size());
        const int result = amplora::finish_average(gains, format).figure;
        // Tested after the call, since finish_average frees the gains through the reference it is
        // given.
        EXPECT_FALSE(gains) << "the gains are released by the finish";
        return result;
    }
};

// The levels average 11, so the results show the offsets: 0 for mp3, 7 for aac, 12 for flac and 11
// for wma. The logged average already includes the offset.
TEST_F(FinishAverage, AddsEachFormatsOffsetAndLogsAtItsPriority) {
    struct Case {
        const amplora::FormatAverage &format;
        int result;
        LogLine average_line;
    } cases[] = {
        {amplora::kMp3Average, 11, {4, "Amplora", P("avg gain of mp3 = 11.000000\n")}},
        {amplora::kAacAverage, 18, {4, "Amplora", P("avg gain of aac = 18.000000\n")}},
        {amplora::kFlacAverage, 23, {6, "Amplora", P("avg gain of flac = 23.000000\n")}},
        {amplora::kWmaAverage, 22, {6, "Amplora", P("avg gain of wma = 22.000000\n")}},
    };
    for (const Case &c : cases) {
        // SetUp clears the log once per test, so each case has to drop the lines of the one
        // before.
        amplora::test::clear_log();
        EXPECT_EQ(finish({10, 11, 12}, c.format), c.result);
        const std::vector<LogLine> expected = {
            c.average_line,
            {4, "Amplora", P("before free mFrameGains\n")},
            {4, "Amplora", P("complete to free mFrameGains\n")},
            {4, "Amplora", P("complete to mFrameGains = 0\n")},
        };
        EXPECT_EQ(amplora::test::recorded_log(), expected);
    }
}

TEST_F(FinishAverage, TruncatesTowardZero) {
    EXPECT_EQ(finish({99.99}, amplora::kMp3Average), 99);
    // 256 is the highest level a buffer can give; with the flac offset of 12 the figure is 268, so
    // it is not capped at 256.
    EXPECT_EQ(finish(std::vector<double>(100, 256.0), amplora::kFlacAverage), 268);
}

// With a count of zero there is nothing to divide by. The result is a plain 0, without the aac
// offset of 7, and a warning replaces the average line, yet the gains are still released.
TEST_F(FinishAverage, NothingMeasuredGivesZeroAndReleasesOnce) {
    EXPECT_EQ(finish({}, amplora::kAacAverage), 0);
    EXPECT_EQ(amplora::test::recorded_texts(),
              (std::vector<std::string>{P("@ wrong format...contents isn't properly decoded\n"),
                                        P("before free mFrameGains\n"),
                                        P("complete to free mFrameGains\n"),
                                        P("complete to mFrameGains = 0\n")}));
}

TEST_F(FinishAverage, CountLinesReportTheFinalCount) {
    // The first argument is stored in mMaxFrames as it is, even when negative; the other two are
    // only seen in the log here.
    amplora::record_final_count(-1, 3, 2);
    EXPECT_EQ(mMaxFrames, -1);
    EXPECT_EQ(amplora::test::recorded_texts(),
              (std::vector<std::string>{P("frame_countering = 3, fail_limiter = 2\n"),
                                        P("1st mMaxFrames: -1\n")}));
}

}  // namespace
