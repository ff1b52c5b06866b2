// When the shipped library opens its codec library: the header analyses never do, a decoding
// analysis does. Each case runs in a fresh process (a death test in its thread-safe style runs
// the test binary anew), so nothing an earlier test loaded is there.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "amplora/amplora.h"
#include "temp_file.h"

namespace {

// FFmpeg lives inside the codec library: it is loaded when that library is.
int find_ffmpeg(dl_phdr_info *info, size_t, void *) {
    return std::strstr(info->dlpi_name, "libamplora_codec_ffmpeg") != nullptr ? 1 : 0;
}

bool ffmpeg_is_loaded() { return dl_iterate_phdr(&find_ffmpeg, nullptr) != 0; }

// Every header analysis on one song; exits with 0 when each gave a result and FFmpeg is still
// not loaded.
[[noreturn]] void run_header_analyses_and_exit(std::string song) {
    char *path = song.data();
    const int id3_end = MelvariInit(path);
    std::free(MelvariEXE(path));
    std::free(MelvariWaveFormEXE(path, 100));
    const double loudness = AmploraEXE(path);
    int hz = 0, frame_length = 0;
    const int seconds = MelvariDataRetrieve(path, &hz, &frame_length, id3_end);
    const int start = SMP3GetExactPt(path, 1, seconds, hz, frame_length, id3_end);
    const double region = AutoVolumeRegionEXE(path, start, 100);
    std::exit(loudness > 0 && seconds > 0 && region > 0 && !ffmpeg_is_loaded() ? 0 : 1);
}

// A decoding analysis (without a decoded-audio buffer, so it gives no figure); exits with 0
// when it loaded FFmpeg.
[[noreturn]] void run_decoding_analysis_and_exit(std::string song) {
    const bool before = ffmpeg_is_loaded();
    vedur_autovolume_from_pcm(song.data(), 200);
    std::exit(!before && ffmpeg_is_loaded() ? 0 : 1);
}

class CodecLoading : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CodecLoading, TheHeaderAnalysesNeverLoadFFmpeg) {
    EXPECT_EXIT(run_header_analyses_and_exit(amplora::test::fixture("song90_cbr128_id3.mp3")),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(CodecLoading, ADecodingAnalysisLoadsFFmpeg) {
    EXPECT_EXIT(run_decoding_analysis_and_exit(amplora::test::fixture("sine30_cbr128_stereo.mp3")),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
