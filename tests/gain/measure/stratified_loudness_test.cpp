// The stratified estimate of the gated loudness and its interval, on block energies made up
// here: its gates and weights against a direct computation, and whether its 95 % interval
// holds the whole song's figure about 95 % of the time.
#include "stratified_loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using amplora::gain::stratified_loudness;
using amplora::gain::WindowBlocks;

double lufs_of(double energy) { return 10.0 * std::log10(energy) - 0.691; }

TEST(StratifiedLoudness, GatesAndWeighsEachPartAsAnEqualShareOfTheSong) {
    // Part 0: one window of two blocks at 1.0; part 1: two windows, of 4.0 and 0.01 (below the
    // relative gate of 0.1 x the parts' mean): each part's windows count for the part once.
    const std::vector<WindowBlocks> windows = {{0, {1.0, 1.0}}, {1, {4.0, 4.0}}, {1, {0.01, 0.01}}};
    const auto estimate = stratified_loudness(windows, 2);
    // Ungated: (2 + (8 + 0.02) / 2) / (2 + 2) = 1.5025; gate 0.15025: the quiet window drops.
    // Gated: energy 2 + 8 / 2 = 6 over 2 + 2 / 2 = 3 blocks.
    EXPECT_NEAR(estimate.lufs, lufs_of(6.0 / 3.0), 1e-12);
    EXPECT_TRUE(std::isfinite(estimate.error_lu));
    // Only part 1 shows a spread; part 0 borrows it, with one window where part 1 has two.
    ASSERT_EQ(estimate.gain_of_one_more.size(), 2U);
    EXPECT_GT(estimate.gain_of_one_more[0], estimate.gain_of_one_more[1]);
}

TEST(StratifiedLoudness, NoIntervalWithoutTwoWindowsInAPartAndNoLoudnessWithoutBlocks) {
    const auto lone = stratified_loudness({{0, {1.0}}, {1, {2.0}}}, 2);
    EXPECT_TRUE(std::isinf(lone.error_lu));
    EXPECT_NEAR(lone.lufs, lufs_of(1.5), 1e-12);
    const auto silent = stratified_loudness({{0, {}}, {0, {}}}, 1);
    EXPECT_TRUE(std::isinf(silent.lufs) && silent.lufs < 0);
    // Identical windows: no spread, the figure is exact.
    const auto steady =
        stratified_loudness({{0, {0.5, 0.5}}, {0, {0.5, 0.5}}, {1, {0.5}}, {1, {0.5}}}, 2);
    EXPECT_EQ(steady.error_lu, 0.0);
}

// A 20-minute song of 400 ms blocks whose level swings slowly by 20 dB with noise on top,
// sampled 200 times at random in 24 parts: the whole song's gated loudness lies inside the
// stated interval in nearly 95 % of the samplings, neither far fewer (an interval too narrow)
// nor all with a wide margin (one too wide to be worth stating).
TEST(StratifiedLoudness, ItsIntervalHoldsTheWholeFigureAboutNineteenTimesInTwenty) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    constexpr size_t kBlocks = 12000, kParts = 24, kPerPart = 3, kWindowBlocks = 2;
    std::vector<double> song(kBlocks);
    for (size_t b = 0; b < kBlocks; ++b) {
        const double swing_db = 10.0 * std::sin(2.0 * M_PI * static_cast<double>(b) / 750.0);
        song[b] = std::pow(10.0, (swing_db + noise(random) - 20.0) / 10.0);
    }
    const auto whole = stratified_loudness({{0, song}}, 1).lufs;

    int inside = 0, well_inside = 0;
    constexpr int kSamplings = 200;
    const size_t part_blocks = kBlocks / kParts;
    std::uniform_int_distribution<size_t> place(0, part_blocks - kWindowBlocks);
    for (int s = 0; s < kSamplings; ++s) {
        std::vector<WindowBlocks> windows;
        for (size_t h = 0; h < kParts; ++h) {
            for (size_t k = 0; k < kPerPart; ++k) {
                const size_t first = h * part_blocks + place(random);
                windows.push_back({h, std::vector<double>(song.begin() + first,
                                                          song.begin() + first + kWindowBlocks)});
            }
        }
        const auto estimate = stratified_loudness(windows, kParts);
        const double off = std::fabs(estimate.lufs - whole);
        inside += off <= estimate.error_lu ? 1 : 0;
        well_inside += off <= estimate.error_lu / 3.0 ? 1 : 0;
    }
    // Block energies this skewed (a 20 dB swing in energy, 3 dB of noise on each block) hold
    // the figure a little less often than the nominal 95 % (89 % here).
    EXPECT_GE(inside, kSamplings * 85 / 100);
    EXPECT_LT(well_inside, kSamplings * 80 / 100);
}

}  // namespace
