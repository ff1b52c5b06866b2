// Files that are not songs, or are damaged, fail with a reason in both modes and never take
// the process with them; a song damaged in the middle still measures.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "gain_fixture.h"
#include "song_meter.h"

namespace {

using amplora::gain::MeasureMode;
using amplora::gain::test::gain_fixture;

// The tests here run a list of files through measure_song in both modes and check the result's ok
// flag and error text. Each FailureCase is crossed with each mode, so one row makes two tests, and
// the trailing ':' of its error decides between a whole match and a match of the beginning. A last
// test takes a damaged but playable song and asks for finite loudness instead of an error.
struct FailureCase {
    const char *file;
    const char *error;  // the whole text, or its beginning when it ends in ':'
};

class NotASong : public testing::TestWithParam<std::tuple<FailureCase, MeasureMode>> {};

TEST_P(NotASong, FailsWithItsReason) {
    const auto &[failure, mode] = GetParam();
    const auto song = amplora::gain::measure_song(gain_fixture(failure.file), mode);
    const amplora::gain::SongMeasurement &result = song->result();
    EXPECT_FALSE(result.ok);
    const std::string expected = failure.error;
    // With "cannot open:" (12 characters) the text must be at least 14 long: the prefix, one
    // separator and some reason. The reason itself is left open.
    if (expected.back() == ':') {
        EXPECT_EQ(result.error.substr(0, expected.size()), expected) << result.error;
        EXPECT_GT(result.error.size(), expected.size() + 1) << "no reason after " << expected;
    } else {
        EXPECT_EQ(result.error, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotASong,
    testing::Combine(
        testing::Values(FailureCase{"missing.flac", "cannot open: No such file or directory"},
                        FailureCase{".", "cannot open: not a regular file"},
                        FailureCase{"not_audio.mp3", "not an MP3 file (no MP3 frame header found)"},
                        FailureCase{"video_only.mp4", "no audio stream"},
                        FailureCase{"no_samples.wav", "cannot decode:"},
                        FailureCase{"header_only.flac", "cannot open:"}),
        testing::Values(MeasureMode::kFull, MeasureMode::kSampled)),
    [](const testing::TestParamInfo<std::tuple<FailureCase, MeasureMode>> &info) {
        // googletest accepts letters, digits and underscores in these names and needs them unique,
        // so "missing.flac" in full mode becomes "missing_flac_full".
        std::string name = std::get<0>(info.param).file;
        for (char &c : name) {
            // The cast matters because isalnum is undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        // The case "." names the fixture folder itself and would otherwise be reduced to a bare
        // underscore.
        if (name == "_") name = "folder";
        return name + (std::get<1>(info.param) == MeasureMode::kFull ? "_full" : "_sampled");
    });

TEST(DamagedSong, MeasuresWhatDecodesPastTheDamage) {
    for (const MeasureMode mode : {MeasureMode::kFull, MeasureMode::kSampled}) {
        const auto song = amplora::gain::measure_song(gain_fixture("damaged_middle.mp3"), mode);
        ASSERT_TRUE(song->result().ok) << song->result().error;
        EXPECT_TRUE(std::isfinite(song->result().loudness.integrated_lufs));
        EXPECT_GT(song->result().loudness.duration_s, 4.0);
    }
}

}  // namespace
