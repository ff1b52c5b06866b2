// Through the real pipelines and codec library, a song's figure is that of its sampled frames'
// own audio: within 1 of the figure the same frames give in a full decode of the file, and
// never 0 for a valid song. The songs are those where a frame alone lacks what it needs: a
// low-rate mono MP3 (every frame's data lies in the reservoir of the frames before), MPEG-2,
// AAC and WMA (the overlap of the frame before). (A 30-second mono WMA song samples too few
// frames for a figure: its budget, half the song, ends after its first sampled frame.)
#include <gtest/gtest.h>

#include <android/log.h>

#include "pipeline_reference.h"
#include "temp_file.h"

TEST(Figure, IsThatOfTheSampledFramesOwnAudio) {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const char *fixtures[] = {
        "song90_cbr64_mono.mp3", "song90_cbr128.mp3",    "song90_mpeg2_22k.mp3",
        "sine30_vbr_stereo.mp3", "sine30_mono.aac",      "sine30_stereo.aac",
        "sine30_stereo_v2.wma",  "sine30_stereo_v1.wma", "sine30_stereo_16.flac"};
    for (const char *name : fixtures) {
        SCOPED_TRACE(name);
        const amplora_test::PipelineComparison c =
            amplora_test::compare_with_full_decode(amplora_test::fixture(name));
        EXPECT_GT(c.ours, 0);
        EXPECT_FALSE(c.our_levels.empty());
        EXPECT_EQ(c.unmatched, 0);
        EXPECT_NEAR(c.ours, c.full, 1);
        EXPECT_EQ(c.our_levels, c.full_levels);
    }
}
