// BS.1770 conformance: the EBU Tech 3341 sequences, peaks of sines whose peaks are known, and
// silence, each through a real decode of the file.
#include <gtest/gtest.h>

#include <cmath>

#include "gain_fixture.h"
#include "song_meter.h"

namespace {

using amplora::gain::measure_song;
using amplora::gain::MeasureMode;
using amplora::gain::test::gain_fixture;

// One sequence and what it must measure: `number` picks the fixture, so 3 reads tech3341_3.wav,
// `lufs` is the expected integrated loudness and `seconds` the length of the whole file.
struct Tech3341Case {
    int number;
    double lufs;
    double seconds;
};

class Tech3341 : public testing::TestWithParam<Tech3341Case> {};

TEST_P(Tech3341, MeasuresTheIntegratedLoudnessItDefines) {
    const Tech3341Case &tech = GetParam();
    const auto song = measure_song(gain_fixture("tech3341_" + std::to_string(tech.number) + ".wav"),
                                   MeasureMode::kFull);
    const amplora::gain::SongMeasurement &result = song->result();
    // Stops here on a failed measurement, so that the error is reported rather than a string of
    // meaningless figures.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_NEAR(result.loudness.integrated_lufs, tech.lufs, 0.1);
    // A millisecond is 48 samples at 48 kHz, so a lost or repeated block of audio shows up here.
    EXPECT_NEAR(result.loudness.duration_s, tech.seconds, 0.001);
    // A full measurement covers the whole song, hence exact agreement and no estimate.
    EXPECT_DOUBLE_EQ(result.loudness.measured_s, result.loudness.duration_s);
    EXPECT_FALSE(result.loudness.estimated);
    EXPECT_EQ(result.format.sample_rate, 48000);
    EXPECT_EQ(result.format.channels, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tech3341,
                         testing::Values(Tech3341Case{1, -23.0, 20.0}, Tech3341Case{2, -33.0, 20.0},
                                         Tech3341Case{3, -23.0, 80.0},
                                         Tech3341Case{4, -23.0, 100.0},
                                         Tech3341Case{5, -23.0, 60.1}),
                         [](const testing::TestParamInfo<Tech3341Case> &info) {
                             // The number also names the test (case1 to case5), and gtest needs
                             // those names unique within the suite.
                             return "case" + std::to_string(info.param.number);
                         });

TEST(Peaks, ASineSampledAtItsCrestHasItsAmplitudeAsBothPeaks) {
    const auto song = measure_song(gain_fixture("tech3341_1.wav"), MeasureMode::kFull);
    ASSERT_TRUE(song->result().ok) << song->result().error;
    // -23 dB as a linear amplitude: 10^(-1.15), about 0.0708.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    EXPECT_NEAR(song->result().loudness.sample_peak, amplitude, amplitude * 1e-5);
    EXPECT_GE(song->result().loudness.true_peak, song->result().loudness.sample_peak);
    // Compared in dB: 0.05 dB allows the true peak to be off by about 0.6 %.
    EXPECT_NEAR(20 * std::log10(song->result().loudness.true_peak / amplitude), 0.0, 0.05);
}

TEST(Peaks, TruePeakFindsThePeakBetweenTheSamples) {
    // 12 kHz at 48 kHz, phase 45 degrees: every sample is at 1/sqrt(2) of the peak.
    const auto song = measure_song(gain_fixture("quarter_m6.wav"), MeasureMode::kFull);
    ASSERT_TRUE(song->result().ok) << song->result().error;
    const double amplitude = std::pow(10.0, -6.0 / 20.0);
    // 0.5012 / 1.4142 is about 0.3544, 3 dB below the real peak; a true peak merely copied from
    // the samples would fail the next check by that much.
    EXPECT_NEAR(song->result().loudness.sample_peak, amplitude / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(20 * std::log10(song->result().loudness.true_peak / amplitude), 0.0, 0.2);
}

TEST(Silence, HasNoLoudnessAndNoPeak) {
    const auto song = measure_song(gain_fixture("silence.wav"), MeasureMode::kFull);
    ASSERT_TRUE(song->result().ok) << song->result().error;
    EXPECT_TRUE(std::isinf(song->result().loudness.integrated_lufs));
    // isinf accepts either sign; silence must give minus infinity.
    EXPECT_LT(song->result().loudness.integrated_lufs, 0.0);
    EXPECT_EQ(song->result().loudness.sample_peak, 0.0);
    EXPECT_EQ(song->result().loudness.true_peak, 0.0);
    EXPECT_NEAR(song->result().loudness.duration_s, 5.0, 0.001);
}

}  // namespace
