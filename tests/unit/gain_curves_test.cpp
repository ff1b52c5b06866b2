/*
 * Checks the steps that turn an MP3 file into a curve of heights between 0 and 1 and then into
 * averages over chunks of frames. Gains are scanned from the file, smoothed over neighbouring
 * frames, mapped to heights, and cut to a stretch that is averaged chunk by chunk. Most steps are
 * tested alone on hand-made vectors; the scan and the complete song curve run on small files built
 * for the test. Doubles are compared exactly, so the order of the arithmetic is part of what is
 * checked.
 */
#include "mp3_header_analysis/gain_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mp3_builder.h"
#include "mp3_header_analysis/gain_scan.h"
#include "temp_file.h"

using amplora::ChunkAverages;
using amplora::MeasuredStretch;
using amplora::test::Bytes;
using amplora::test::FrameShape;
using amplora::test::TempFile;

namespace {

// The expected sums are written as 10 / 3.0 + 20 / 3.0 + 40 / 3.0 because dividing the total of 70
// once may round differently in the last bit. Fewer than three frames are passed through
// unsmoothed.
TEST(GainSmoothing, AveragesEachGainWithItsNeighboursInAFixedOrder) {
    struct Case {
        const char *what;
        std::vector<int> gains;
        std::vector<double> smoothed;
    } cases[] = {
        {"no frames", {}, {}},
        {"one frame keeps its gain", {77}, {77.0}},
        {"two frames keep theirs", {10, 40}, {10.0, 40.0}},
        {"ends over two, inner frames over three, each term divided first",
         {10, 20, 40},
         {15.0, 10 / 3.0 + 20 / 3.0 + 40 / 3.0, 30.0}},
        {"every inner frame",
         {0, 3, 6, 255},
         {1.5, 0 / 3.0 + 3 / 3.0 + 6 / 3.0, 3 / 3.0 + 6 / 3.0 + 255 / 3.0, 130.5}},
    };
    for (const Case &c : cases) EXPECT_EQ(amplora::smooth_gains(c.gains), c.smoothed) << c.what;
}

TEST(GainScan, GrowsByTheFrameCountTheFileSizeSuggests) {
    struct Case {
        const char *what;
        int mFileSize;
        int bitRate;
        int sampleRate;
        int capacity;
    } cases[] = {
        // (4 000 000 / 128) * 44100 / 144000 = 9570 frames, plus 10 %.
        {"a 4 MB song at 128 kbit/s", 4000000, 128, 44100, 9570 * 11 / 10},
        {"at least double the entries stored", 10000, 128, 44100, 128},
        // (2 000 000 000 / 8) * 48000 needs more than 32 bits.
        {"a product beyond 32 bits", 2000000000, 8, 48000, 83333333 * 11 / 10},
    };
    // The second argument is the sum of the bit rates of the 64 frames stored so far, so their
    // average is the row's bitRate. For the 10000-byte file the estimate is only about 25 frames,
    // and doubling 64 to 128 wins.
    for (const Case &c : cases) {
        EXPECT_EQ(
            amplora::grown_gain_capacity(c.mFileSize, int64_t{64} * c.bitRate, 64, c.sampleRate),
            c.capacity)
            << c.what;
    }
}

TEST(GainScan, ReadsEveryFramesGainInFileOrderPastTheTag) {
    // More frames than the first capacity and than its first growth on this small file.
    std::vector<int> gains;
    gains.reserve(700);
    // 37 and 256 share no factor, so the gains pass through all 256 values before one repeats. A
    // frame that is lost, doubled or out of order therefore shows in the comparison.
    for (int i = 0; i < 700; ++i) gains.push_back((i * 37) % 256);
    Bytes content = amplora::test::id3v2_tag(300);
    FrameShape shape;
    shape.bitrate_kbps = 32;
    shape.sample_rate = 48000;
    amplora::test::append(content, amplora::test::mp3_frames_with_gains(shape, gains));
    TempFile file(content, ".mp3");
    EXPECT_EQ(amplora::scan_frame_gains(file.c_path()), gains);
}

// A readable file without a single 0xFF byte holds no header and yields an empty list, whereas a
// file that cannot be opened yields nullopt. Callers can tell the two apart.
TEST(GainScan, NoFramesGiveNoGainsAndAMissingFileNothing) {
    TempFile no_header(Bytes(5000, 0x41), ".mp3");
    EXPECT_EQ(amplora::scan_frame_gains(no_header.c_path()), std::vector<int>{});
    EXPECT_EQ(amplora::scan_frame_gains(amplora::test::missing_path(".mp3").c_str()), std::nullopt);
}

// A height is ((gain - smallest) / (largest - smallest)) squared: for 75 between 50 and 150 that
// is 0.25 squared, or 0.0625. The largest is taken as at least 1, so {0, 0.5} divides by 1 and
// gives 0.25. Equal gains of 1 or more would divide 0 by 0, and get height 0 instead.
TEST(HeightCurve, PlacesEachGainSquaredBetweenTheSmallestAndTheLargest) {
    struct Case {
        const char *what;
        std::vector<double> smoothed;
        std::vector<double> heights;
    } cases[] = {
        {"squared position", {50.0, 100.0, 150.0, 75.0}, {0.0, 0.25, 1.0, 0.0625}},
        {"the largest is at least 1", {0.0, 0.5}, {0.0, 0.25}},
        {"all zero", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        {"all equal and at least 1: no span, every height 0", {120.0, 120.0}, {0.0, 0.0}},
        {"one frame of gain 1", {1.0}, {0.0}},
        {"no frames", {}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(amplora::height_curve(c.smoothed), c.heights) << c.what;
}

// A curve of `n` values outside the range (0 or 1), with in-range values at `inside`.
std::vector<double> curve_with(int n, std::initializer_list<int> inside, double outside = 0.0) {
    std::vector<double> curve(static_cast<size_t>(n), outside);
    for (int i : inside) curve[static_cast<size_t>(i)] = 0.5;
    return curve;
}

// The first in-range frame is looked for in the first half and the last one in the second half.
// The stretch starts 100 frames after the first and ends 300 before the last: 40 gives 140, and
// 1800 gives 1500. A half without such a frame leaves its end of the curve uncut.
TEST(MeasuredStretch, StartsAfterTheFirstAndEndsBeforeTheLastInRangeFrame) {
    struct Case {
        const char *what;
        std::vector<double> curve;
        int lowIndex;
        int upperIndex;
    } cases[] = {
        {"first and last in-range frames", curve_with(2000, {40, 900, 1700, 1800}), 140, 1500},
        {"only the first half in range", curve_with(2000, {40, 300}), 140, 1999},
        {"only the second half in range", curve_with(2000, {1700}, 1.0), 0, 1400},
        {"the middle frame belongs to neither half", curve_with(2001, {1000}), 0, 2000},
        {"all zero", std::vector<double>(50, 0.0), 0, 49},
        {"no frames", {}, 0, -1},
    };
    for (const Case &c : cases) {
        const MeasuredStretch s = amplora::measured_stretch(c.curve, amplora::kHeightStretch);
        EXPECT_EQ(s.lowIndex, c.lowIndex) << c.what;
        EXPECT_EQ(s.upperIndex, c.upperIndex) << c.what;
    }
    // The start is 10 + 100 = 110 and the end 200 - 300 = -100, so the count is -100 - 110 + 1 =
    // -209. Code that uses the count must expect values below zero.
    EXPECT_EQ(
        amplora::measured_stretch(curve_with(300, {10, 200}), amplora::kHeightStretch).nCalcFrame(),
        -209)
        << "an early last frame in range leaves a negative stretch";
}

TEST(ChunkAverages, CoverTheStretchInFullChunksAndAShortLastOne) {
    struct Case {
        int nCalcFrame;
        int interval;
        std::vector<int> chunk_frames;
    } cases[] = {
        {1000, 300, {300, 300, 300, 100}},
        {900, 300, {300, 300, 300}},
        {950, 100, {100, 100, 100, 100, 100, 100, 100, 100, 100, 50}},
        {1, 300, {1}},
        {0, 300, {}},
    };
    for (const Case &c : cases) {
        // Heights are the chunk's number over 16 inside the stretch and 1 outside it, so a chunk
        // that strays or divides by the wrong count shows in its average.
        const MeasuredStretch stretch{50, 50 + c.nCalcFrame - 1};
        std::vector<double> heights(static_cast<size_t>(stretch.upperIndex + 60), 1.0);
        std::vector<double> expected;
        int frame = stretch.lowIndex;
        for (size_t j = 0; j < c.chunk_frames.size(); ++j) {
            // Sixteenths are exact in binary, so sums and averages of them carry no rounding
            // error. The highest is 9/16, which stays clear of the 1.0 outside the stretch.
            const double height = static_cast<double>(j) / 16.0;
            for (int i = 0; i < c.chunk_frames[j]; ++i)
                heights[static_cast<size_t>(frame++)] = height;
            expected.push_back(height);
        }
        // The count rounds up: 1000 frames by 300 make four chunks, and the last is divided by its
        // own 100 frames. It is asserted first so that a wrong count ends the test here.
        ASSERT_EQ(amplora::chunk_count(c.nCalcFrame, c.interval),
                  static_cast<int>(expected.size()));
        const ChunkAverages chunks = amplora::chunk_averages(heights, stretch, c.interval);
        EXPECT_EQ(chunks.averages, expected) << c.nCalcFrame << " frames by " << c.interval;
        // Heights rise from chunk to chunk, so the first average is the smallest and the last the
        // largest. An empty stretch has neither, and its minAvg and maxAvg are not checked.
        if (!expected.empty()) {
            EXPECT_EQ(chunks.minAvg, expected.front());
            EXPECT_EQ(chunks.maxAvg, expected.back());
        }
    }
}

TEST(SongHeightCurve, NoNumberIsLeftUndefinedForASingleLoudFrame) {
    FrameShape shape;
    shape.gain = 180;
    TempFile file(amplora::test::mp3_frame(shape), ".mp3");
    const std::optional<std::vector<double>> heights = amplora::song_height_curve(file.c_path());
    ASSERT_TRUE(heights.has_value());
    // One frame is both smallest and largest, so its span is 0. A NaN from 0 / 0 would fail this
    // check because NaN equals nothing, itself included.
    EXPECT_EQ(*heights, std::vector<double>{0.0});
}

}  // namespace
