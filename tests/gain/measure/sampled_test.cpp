// The sampled mode (--fast) on songs of a few minutes in containers that seek differently,
// against the full measurement of the same file; and where its windows go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gain_fixture.h"
#include "sampling_plan.h"
#include "song_meter.h"

namespace {

using amplora_gain::kDefaultSamplingPlan;
using amplora_gain::measure_song;
using amplora_gain::MeasureMode;
using amplora_gain_test::gain_fixture;

class SampledSong : public testing::TestWithParam<const char *> {};

TEST_P(SampledSong, EstimatesTheFullFigureFromAFractionOfTheSong) {
    const auto full = measure_song(gain_fixture(GetParam()), MeasureMode::full);
    const auto sampled = measure_song(gain_fixture(GetParam()), MeasureMode::sampled);
    ASSERT_TRUE(full->result().ok) << full->result().error;
    ASSERT_TRUE(sampled->result().ok) << sampled->result().error;
    const amplora_gain::Loudness &whole = full->result().loudness;
    const amplora_gain::Loudness &estimate = sampled->result().loudness;
    EXPECT_TRUE(estimate.estimated);
    EXPECT_FALSE(whole.estimated);
    EXPECT_NEAR(estimate.integrated_lufs, whole.integrated_lufs, 0.5);
    EXPECT_EQ(std::isnan(estimate.range_lu),
              !amplora_gain::plan_measures_range(kDefaultSamplingPlan));
    // Every window is read to its end, and the song's length comes from the container.
    EXPECT_NEAR(estimate.measured_s, kDefaultSamplingPlan.windows * kDefaultSamplingPlan.window_s,
                0.01);
    EXPECT_NEAR(estimate.duration_s, whole.duration_s, 0.02 * whole.duration_s);
    // The windows' peaks are peaks of the song's own samples.
    EXPECT_LE(estimate.sample_peak, whole.sample_peak * 1.01);
    EXPECT_GT(estimate.sample_peak, 0.0);
    EXPECT_GE(estimate.true_peak, estimate.sample_peak);
    EXPECT_EQ(sampled->result().format.codec, full->result().format.codec);
}

INSTANTIATE_TEST_SUITE_P(Containers, SampledSong,
                         testing::Values("long.mp3", "long.aac", "long.flac", "long.opus"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             return name.substr(name.find('.') + 1);
                         });

// A short song; and a FLAC cut to 40 %, whose later windows no seek can reach (each would
// otherwise measure its last audio again).
class SongSampledWhole : public testing::TestWithParam<const char *> {};

TEST_P(SongSampledWhole, IsMeasuredWholeAndNotEstimated) {
    const auto full = measure_song(gain_fixture(GetParam()), MeasureMode::full);
    const auto sampled = measure_song(gain_fixture(GetParam()), MeasureMode::sampled);
    ASSERT_TRUE(sampled->result().ok) << sampled->result().error;
    EXPECT_FALSE(sampled->result().loudness.estimated);
    EXPECT_EQ(sampled->result().loudness.integrated_lufs, full->result().loudness.integrated_lufs);
    EXPECT_EQ(sampled->result().loudness.measured_s, full->result().loudness.measured_s);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongSampledWhole, testing::Values("table.flac", "truncated.flac"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(WindowStarts, PutsOneWindowAndItsPrerollInEachPartOfTheSong) {
    const amplora_gain::SamplingPlan plan{8, 2.0, 0.5};
    const std::vector<double> starts = amplora_gain::window_starts(240.0, plan);
    ASSERT_EQ(starts.size(), 8U);
    std::vector<double> offsets;
    for (size_t k = 0; k < starts.size(); ++k) {
        const double part_start = 30.0 * static_cast<double>(k);
        EXPECT_GE(starts[k] - plan.preroll_s, part_start) << k;
        EXPECT_LE(starts[k] + plan.window_s, part_start + 30.0) << k;
        offsets.push_back(starts[k] - part_start);
    }
    // Not all at one offset, where a section repeating every 30 s would always be missed.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_GT(offsets.back() - offsets.front(), 10.0);
}

TEST(WindowStarts, NoneWhenSamplingWouldReadHalfTheSongOrItsLengthIsUnknown) {
    const amplora_gain::SamplingPlan plan{8, 2.0, 0.5};
    EXPECT_TRUE(amplora_gain::window_starts(39.9, plan).empty());
    EXPECT_FALSE(amplora_gain::window_starts(40.0, plan).empty());
    EXPECT_TRUE(amplora_gain::window_starts(0.0, plan).empty());
    EXPECT_TRUE(amplora_gain::window_starts(std::nan(""), plan).empty());
}

}  // namespace
