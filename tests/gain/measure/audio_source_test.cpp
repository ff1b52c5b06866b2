// Seeking: wherever the container finds a time, the audio decoded after a seek is the song's
// own audio at that time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "audio_source.h"
#include "gain_fixture.h"

namespace {

using amplora::gain::AudioSource;
using amplora::gain::test::gain_fixture;

std::vector<float> whole_song(const std::string &path) {
    AudioSource source;
    EXPECT_TRUE(source.open(path)) << source.error();
    std::vector<float> samples;
    const size_t channels = static_cast<size_t>(source.format().channels);
    source.decode([&](const float *frames, size_t count, double) {
        samples.insert(samples.end(), frames, frames + count * channels);
        return true;
    });
    return samples;
}

class SeekInFlac : public testing::TestWithParam<const char *> {};

// Raw FLAC is sought by bytes; in uneven.flac the first 57 % of the time takes a few kB, so
// a byte placed by the song's mean bit rate would land in the noise, seconds from its time.
TEST_P(SeekInFlac, DecodesTheSongsOwnAudioCloseToEachTimeAskedFor) {
    const std::string path = gain_fixture(GetParam());
    const std::vector<float> whole = whole_song(path);
    AudioSource source;
    ASSERT_TRUE(source.open(path)) << source.error();
    const double rate = source.format().sample_rate;
    const auto channels = static_cast<size_t>(source.format().channels);
    ASSERT_GT(source.duration_s(), 30.0);
    const double end = source.duration_s();
    for (const double asked : {2.0, 12.0, 19.5, 21.0, end - 12.0, end - 1.0, 5.0}) {
        ASSERT_TRUE(source.seek(asked)) << asked;
        double start_s = std::nan("");
        std::vector<float> first;
        ASSERT_TRUE(source.decode([&](const float *frames, size_t count, double frame_start_s) {
            start_s = frame_start_s;
            first.assign(frames, frames + count * channels);
            return false;
        })) << source.error();
        // Within the tolerance of a landing and a frame (ffmpeg's FLAC frames: 4608 samples).
        EXPECT_NEAR(start_s, asked, 0.25 + 4608.0 / rate) << asked;
        ASSERT_FALSE(std::isnan(start_s)) << asked;
        const auto at = static_cast<size_t>(std::llround(start_s * rate)) * channels;
        ASSERT_LE(at + first.size(), whole.size()) << asked;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.begin() + static_cast<long>(at)))
            << asked;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, SeekInFlac, testing::Values("uneven.flac", "long.flac"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
