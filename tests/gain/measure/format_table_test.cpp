// One signal in every format the measurement reads, each held to ffmpeg's ebur128 filter on the
// same file; the multichannel layouts check the channel weights (no LFE, surrounds at 1.41).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "gain_fixture.h"
#include "song_meter.h"

namespace {

using amplora::gain::MeasureMode;
using amplora::gain::test::gain_fixture;

// Each row names a fixture and the container, codec and channel count that the measurement must
// report for it. The parameterized test measures the file in full mode and compares its loudness
// with the figure that ffmpeg_ebur128_lufs reads from the text file beside the fixture. It then
// checks duration, range and peaks by plain bounds, as there is no reference for those.
struct FormatCase {
    const char *file;
    const char *container;
    const char *codec;
    int channels;
};

class EveryFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, AgreesWithFfmpegsEbur128Filter) {
    const FormatCase &format = GetParam();
    const auto song = amplora::gain::measure_song(gain_fixture(format.file), MeasureMode::kFull);
    const amplora::gain::SongMeasurement &result = song->result();
    // The asserts here and on the reference end the test early, since the comparisons below mean
    // nothing without both figures.
    ASSERT_TRUE(result.ok) << result.error;
    const double reference = amplora::gain::test::ffmpeg_ebur128_lufs(format.file);
    // The NaN survives when the .ebur128 file cannot be opened, and this gives that case its own
    // message.
    ASSERT_FALSE(std::isnan(reference)) << "no ffmpeg figure for " << format.file;
    EXPECT_NEAR(result.loudness.integrated_lufs, reference, 0.1);
    EXPECT_EQ(result.format.container, format.container);
    EXPECT_EQ(result.format.codec, format.codec);
    EXPECT_EQ(result.format.channels, format.channels);
    // Encoders add at most a few frames of priming and padding.
    EXPECT_NEAR(result.loudness.duration_s, 8.0, 0.1);
    EXPECT_GT(result.loudness.range_lu, 0.0);
    // A true peak also takes in the signal between the samples, so it may equal the sample peak
    // but not fall below it.
    EXPECT_GE(result.loudness.true_peak, result.loudness.sample_peak);
    EXPECT_GT(result.loudness.sample_peak, 0.0);
}

// The container and codec strings are FFmpeg's own names, so an M4A carries the whole list of its
// demuxer and Opus reports "ogg".
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    testing::Values(FormatCase{"table.mp3", "mp3", "mp3float", 2},
                    FormatCase{"table_mono.mp3", "mp3", "mp3float", 1},
                    FormatCase{"table.aac", "aac", "aac", 2},
                    FormatCase{"table_aac.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", 2},
                    FormatCase{"table_alac.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "alac", 2},
                    FormatCase{"table.flac", "flac", "flac", 2},
                    FormatCase{"table.ogg", "ogg", "vorbis", 2},
                    FormatCase{"table.opus", "ogg", "opus", 2},
                    FormatCase{"table_v1.wma", "asf", "wmav1", 2},
                    FormatCase{"table_v2.wma", "asf", "wmav2", 2},
                    FormatCase{"table.wav", "wav", "pcm_s16le", 2},
                    FormatCase{"table.aiff", "aiff", "pcm_s16be", 2},
                    FormatCase{"table_51.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", 6},
                    FormatCase{"table_quad.flac", "flac", "flac", 4},
                    FormatCase{"table_21.wav", "wav", "pcm_f32le", 3}),
    [](const testing::TestParamInfo<FormatCase> &info) {
        // The extension stays in the name to keep tests apart: "table.mp3" gives "table_mp3" and
        // "table.flac" gives "table_flac".
        std::string name = info.param.file;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
