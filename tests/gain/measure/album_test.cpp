// Album figures: loudness gated over every song's blocks together, not an average of songs.
#include <gtest/gtest.h>

#include <cmath>

#include "gain_fixture.h"
#include "song_meter.h"

namespace {

using amplora::gain::measure_album;
using amplora::gain::measure_song;
using amplora::gain::MeasureMode;
using amplora::gain::test::gain_fixture;

TEST(Album, GatesTheBlocksOfAllItsSongsTogether) {
    const auto loud = measure_song(gain_fixture("tech3341_1.wav"), MeasureMode::kFull);
    const auto quiet = measure_song(gain_fixture("tech3341_2.wav"), MeasureMode::kFull);
    const auto missing = measure_song(gain_fixture("missing.wav"), MeasureMode::kFull);
    const amplora::gain::SongMeasurement album =
        measure_album({loud.get(), missing.get(), quiet.get()});
    ASSERT_TRUE(album.ok) << album.error;
    // 20 s at -23 LUFS and 20 s at -33 LUFS: the mean energy, both above the relative gate.
    const double expected = 10 * std::log10((std::pow(10.0, -2.3) + std::pow(10.0, -3.3)) / 2);
    EXPECT_NEAR(album.loudness.integrated_lufs, expected, 0.1);
    EXPECT_DOUBLE_EQ(album.loudness.sample_peak, loud->result().loudness.sample_peak);
    EXPECT_DOUBLE_EQ(album.loudness.true_peak, loud->result().loudness.true_peak);
    EXPECT_NEAR(album.loudness.duration_s, 40.0, 0.001);
    EXPECT_FALSE(album.loudness.estimated);
}

TEST(Album, OfOneSongIsThatSong) {
    const auto song = measure_song(gain_fixture("tech3341_5.wav"), MeasureMode::kFull);
    const amplora::gain::SongMeasurement album = measure_album({song.get()});
    ASSERT_TRUE(album.ok);
    EXPECT_DOUBLE_EQ(album.loudness.integrated_lufs, song->result().loudness.integrated_lufs);
    EXPECT_DOUBLE_EQ(album.loudness.range_lu, song->result().loudness.range_lu);
}

TEST(Album, OfSampledSongsIsAnEstimate) {
    const auto full = measure_song(gain_fixture("long.flac"), MeasureMode::kFull);
    // Limits the made-up song meets within its budget, so that it is sampled, not read whole.
    const auto sampled = measure_song(gain_fixture("long.flac"), MeasureMode::kSampled, {1.0, 0.5});
    const amplora::gain::SongMeasurement album = measure_album({full.get(), sampled.get()});
    ASSERT_TRUE(album.ok);
    EXPECT_TRUE(album.loudness.estimated);
}

TEST(Album, WithNoMeasuredSongFails) {
    const auto missing = measure_song(gain_fixture("missing.wav"), MeasureMode::kFull);
    EXPECT_FALSE(measure_album({}).ok);
    const amplora::gain::SongMeasurement album = measure_album({missing.get()});
    EXPECT_FALSE(album.ok);
    EXPECT_EQ(album.error, "no song measured");
}

}  // namespace
