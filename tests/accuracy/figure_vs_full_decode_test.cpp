// Through the real pipelines and codec library, a song's figure is that of its sampled frames'
// own audio: within 1 of the figure the same frames give in a full decode of the file, and
// never 0 for a valid song. The songs are those where a frame alone lacks what it needs: a
// low-rate mono MP3 (every frame's data lies in the reservoir of the frames before), MPEG-2,
// AAC and WMA (the overlap of the frame before), and HE-AAC (band replication, with parametric
// stereo too), whose filter banks reach back further still. (A 30-second mono WMA song samples too
// few frames for a figure: its budget, half the song, ends after its first sampled frame.)
#include <gtest/gtest.h>

#include <android/log.h>

#include "pipeline_reference.h"
#include "temp_file.h"

TEST(Figure, IsThatOfTheSampledFramesOwnAudio) {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    // HE-AAC: every sampled level within 2 of the full decode's (measured: the first sampled
    // frame of the stereo song 2 below, one frame of the mono ones 1 below; the band
    // replication's filter banks and noise generator carry state from further back than the
    // frames its decoder is handed), the figure within 1.
    struct Case {
        const char *fixture;
        int level_tolerance;
    } cases[] = {
        {"song90_cbr64_mono.mp3", 0}, {"song90_cbr128.mp3", 0},    {"song90_mpeg2_22k.mp3", 0},
        {"sine30_vbr_stereo.mp3", 0}, {"sine30_mono.aac", 0},      {"sine30_stereo.aac", 0},
        {"sine30_stereo_v2.wma", 0},  {"sine30_stereo_v1.wma", 0}, {"sine30_stereo_16.flac", 0},
        {"sine120_he_mono.aac", 2},   {"sine60_he_stereo.aac", 2}, {"sine120_hev2_ps.aac", 2},
        {"sine30_he_6ch.aac", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const amplora::test::PipelineComparison r =
            amplora::test::compare_with_full_decode(amplora::test::fixture(c.fixture));
        EXPECT_GT(r.ours, 0);
        EXPECT_FALSE(r.our_levels.empty());
        EXPECT_EQ(r.unmatched, 0);
        EXPECT_NEAR(r.ours, r.full, 1);
        ASSERT_EQ(r.our_levels.size(), r.full_levels.size());
        for (size_t i = 0; i < r.our_levels.size(); ++i)
            EXPECT_NEAR(r.our_levels[i], r.full_levels[i], c.level_tolerance) << "level " << i;
    }
}
