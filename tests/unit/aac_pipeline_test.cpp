/*
 * Runs the AAC volume analysis against a scripted demuxer and decoder and checks the figure, the
 * log, the releases and the arguments the codec receives. A test sets the stream and the decoder's
 * levels, calls run() and then reads back what was recorded. Frames 112, 224 and so on are
 * decoded, the last slot is left out of the average unless the cap of 100 slots ended the run, and
 * 7 is added to the average. Scripts and logs are shared state, so runs repeated within one test
 * need a reset in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "demux_pipeline_fixture.h"
#include "media_buffers.h"
#include "temp_file.h"

using namespace amplora::test;

namespace {

class AacPipeline : public DemuxPipelineTest {
protected:
    AacPipeline()
        : DemuxPipelineTest(amplora::scripted::aacf, amplora::scripted::aac,
                            {"aac", ".aac", "saacfd_get_frm", "saacd_decode", "saacfd_delete"}) {}
};

TEST_F(AacPipeline, RunsSetUpSamplingAndReleasesInOrder) {
    stream(2, 44100, 11);
    // Eleven seconds give 237 frames, so frames 112 and 224 are decoded. The second slot is left
    // out, which makes the figure 10 + 7 = 17 and not 15 + 7 = 22.
    decoder_.steps = {level_step(10), level_step(20)};
    EXPECT_EQ(run(), 17);
    // The file is closed as soon as sampling ends, before the counts are logged, while the gains
    // array is released last, after the average has been logged.
    EXPECT_EQ(pipeline_log(),
              cat({{I("success to parse header\n"), I("aac decoder is successfully created\n"),
                    I("complete to fseek(fp, 0, SEEK_END)\n"), I("complete malloc process...\n"),
                    I(decode_line("saacd", 0, 1)), I(decode_line("saacd", 0, 2))},
                   releases({"fp"}),
                   count_lines(2, 0, 1),
                   releases({"saacd", "demux_aac", "framebuf"}),
                   {I("avg gain of aac = 17.000000\n")},
                   releases({"mFrameGains"})}));
}

TEST_F(AacPipeline, PassesTheStreamAndEachSampledFrameToTheCodec) {
    stream(1, 22050, 60);
    demux_.max_frm_size = 700;
    decoder_.steps = {level_step(40), level_step(80)};
    EXPECT_EQ(run(), 47);

    const SAACD_INIT_DSC &init = amplora::scripted::last_aac_init();
    EXPECT_EQ(std::vector<int>({init.use_pack, init.use_normnch, init.use_normbits, init.use_accel,
                                init.opt, init.hz, init.nch, init.bsac_present}),
              std::vector<int>({1, 0, 0, 0, 0, 22050, 1, 0}));
    ASSERT_EQ(amplora::scripted::calls_named("saacfd_get_fmt").size(), 1u);
    EXPECT_EQ(amplora::scripted::calls_named("saacfd_get_fmt")[0].args[0], 2);
    const std::vector<amplora::scripted::Call> seeks =
        amplora::scripted::calls_named("saacfd_seek");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].args[0], 0);
    EXPECT_EQ(amplora::scripted::calls_named("saacfd_get_frm")[0].args[0], 4 * 700)
        << "frame buffer size";

    // 60 s of 22050 Hz mono: 323 frames read, frames 112 and 224 sampled.
    EXPECT_EQ(frame_reads(), 323);
    // The first byte of a scripted frame serves as its number. 224 still fits in a byte; a frame
    // past 255 could not be identified this way.
    const std::vector<amplora::scripted::Call> decodes =
        amplora::scripted::calls_named("saacd_decode");
    ASSERT_EQ(decodes.size(), 2u);
    EXPECT_EQ(decodes[0].input.size(), 100u);
    EXPECT_EQ(decodes[0].input[0], 112) << "the 112th frame is decoded";
    EXPECT_EQ(decodes[1].input[0], 224);
    EXPECT_EQ(decodes[0].addr, amplora::scripted::calls_named("saacfd_get_frm")[0].addr);
    EXPECT_EQ(decodes[0].args[2], 306) << "bitb.mt";
    // The global bit buffer outlives the run but the frame buffer does not, so no pointer to it
    // may stay behind.
    EXPECT_EQ(bitb.pddr, nullptr);
    EXPECT_EQ(bitb.err, 0);
}

// Levels 1, 2, 3 ... by decode call; the budget alone decides how far the run goes.
TEST_F(AacPipeline, SampleBudgetDecidesTheFramesReadAndSlotsAveraged) {
    // Each read takes 2048 from the budget, so this one ends at exactly 112 reads and one sample
    // more costs a 113th. For rows with a rate the budget works out as rate * channels * seconds /
    // 2: 44100 * 2 * 10 / 2 = 441000, which takes 216 reads.
    constexpr int64_t kStrideSamples = 112 * 2048;
    // The cap is met only when a 101st frame is due for sampling, at read 101 * 112 = 11312. This
    // budget stops at 11311, so 100 slots are filled but the last is left out.
    constexpr int64_t kCapBudget = (101 * 112 - 1) * 2048;
    // Slots averaged are decodes less one, hence -1 without a decode, except at the cap, where
    // both are 100. 526 s is the first whole second to reach the cap, as 525 s gives 11305 reads.
    const BudgetCase cases[] = {
        {"10 s stereo 44100 Hz", 2, 44100, 10, 0, 216, 1, 0, std::nullopt},
        {"11 s stereo 44100 Hz", 2, 44100, 11, 0, 237, 2, 1, 1 + 7.0},
        {"budget at a stride boundary", -1, 0, 0, kStrideSamples, 112, 1, 0, std::nullopt},
        {"budget one past it", -1, 0, 0, kStrideSamples + 1, 113, 1, 0, std::nullopt},
        {"budget short of the first sample", -1, 0, 0, 111 * 2048, 111, 0, -1, std::nullopt},
        {"under one second", 2, 44100, 0, 0, 0, 0, -1, std::nullopt},
        {"no channels", 0, 44100, 60, 0, 0, 0, -1, std::nullopt},
        {"no sample rate", 2, 0, 60, 0, 0, 0, -1, std::nullopt},
        {"100 samples, the last left out", -1, 0, 0, kCapBudget, 101 * 112 - 1, 100, 99,
         rising_average(99, 7.0)},
        {"the 101st sampled frame meets the cap", -1, 0, 0, kCapBudget + 1, 101 * 112, 100, 100,
         rising_average(100, 7.0)},
        {"526 s stereo 44100 Hz reaches the cap", 2, 44100, 526, 0, 101 * 112, 100, 100,
         rising_average(100, 7.0)},
        {"7 hours, past 32-bit samples", 2, 44100, 7 * 3600, 0, 101 * 112, 100, 100,
         rising_average(100, 7.0)},
        {"24 hours", 2, 48000, 24 * 3600, 0, 101 * 112, 100, 100, rising_average(100, 7.0)},
    };
    check_budget_cases(cases);
}

// The second sampled frame ends sampling; only the first slot is averaged.
TEST_F(AacPipeline, StopsAtTheSampledFrameThatFails) {
    // This step decodes normally at level 50, so only the rate check can end the run.
    amplora::scripted::DecodeStep other_rate = level_step(50);
    other_rate.hz = 48000;
    const StoppingDecode cases[] = {
        {other_rate, {E("@ samplingrate != info_aac.hz\n")}},
        failed_decode(-2, "@ Not sufficient memory\n"),
        failed_decode(-3, "@ Not supported function\n"),
        failed_decode(-4, "@ Invalid argument error\n"),
        failed_decode(-5, "@ Invalid bitstream\n"),
        failed_decode(-8, "@ Not expected execution point\n"),
        failed_decode(-9, "@ Not sufficient bitstream\n"),
        failed_decode(-10, "@ Bad CRC\n"),
        failed_decode(-11, "@ Invalid Huffman codebook\n"),
        failed_decode(-255, "@ Unknown error\n"),
        failed_decode(-6, "@ Unknown return case\n"),
        failed_decode(0, "@ Unknown return case\n", 0),
    };
    check_second_decode_stops(cases, 37, 224);
}

TEST_F(AacPipeline, MissingDecodedAudioBufferStopsBeforeTheFirstDecode) {
    check_stops_without_audio_buffer(112, releases({"saacd", "demux_aac", "framebuf"}));
}

TEST_F(AacPipeline, FrameWithoutAudioCountsAsSilenceInTheAverage) {
    stream(2, 44100, 25);  // 539 frames: four sampled, the last slot left out
    // The 200 lies in the slot that is left out; averaged in, it would make the figure 70 + 7 =
    // 77. The sum of 33.67 is cut to 33.
    decoder_.steps = {level_step(30), without_audio(), level_step(50), level_step(200)};
    EXPECT_EQ(run(), 33);  // (30 + 0 + 50) / 3 + 7
    EXPECT_EQ(count_log(P("frame_countering = 4, fail_limiter = 1\n")), 1);
    EXPECT_EQ(logged_max_frames(), 3);
}

// Every sampled frame takes a slot, so the cap comes long before 5001 calls without audio.
TEST_F(AacPipeline, CapEndsARunWithoutAudioBeforeTheLengthException) {
    stream(2, 44100, 3600);
    decoder_.after_steps.fa = 0;
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(decode_calls(), 100);
    EXPECT_EQ(count_log(P("frame_countering = 100, fail_limiter = 100\n")), 1);
    EXPECT_EQ(count_log(P("@ exception Of Length in aac\n")), 0);
}

TEST_F(AacPipeline, DemuxerStatusesAreLoggedAndPassedOver) {
    const std::pair<int, const char *> cases[] = {
        {1, "@ reached at the end of the stream\n"},
        {-1, "@ not sufficient memory\n"},
        {-2, "@ invalid argument\n"},
        {-3, "@ invalid data\n"},
        {-4, "@ file i/o error\n"},
        {-5, "@ not expected operation\n"},
        {-6, "@ not supported stream\n"},
        {-255, "@ Unknown error\n"},
        {-7, "@ Unknown return case\n"},
        {2, "@ Unknown return case\n"},
    };
    for (const auto &[status, message] : cases) {
        SCOPED_TRACE(message);
        // Two cases share one message, so lines left from an earlier round would spoil the count
        // of five: one from the format query, one from the seek and three from frame reads.
        reset_run();
        stream(2, 44100, 11);
        demux_.get_fmt_status = status;
        demux_.seek_status = status;
        demux_.frame_statuses = std::vector<int>(3, status);
        decoder_.steps = {level_step(10), level_step(20)};
        EXPECT_EQ(run(), 17);
        EXPECT_EQ(frame_reads(), 237);
        EXPECT_EQ(decode_calls(), 2);
        const Log log = pipeline_log();
        EXPECT_EQ(std::count(log.begin(), log.end(), E(message)), 5);
        check_run();
    }
}

TEST_F(AacPipeline, EachSetUpFailureReleasesWhatItAcquiredInOrder) {
    const std::string long_name = std::string(512 - 5 - 4, 'a');
    // The cases follow the order of set-up, so the expected releases grow with what is held by
    // then. Here fp goes last, unlike in a full run, where it is closed first.
    const SetUpFailure cases[] = {
        {"callback table", [] {}, "/tmp/" + long_name + ".aac", {E("@ failed to create MFAL\n")}},
        {"demuxer", [this] { demux_.fail_create = true; }, "", {E("@ Failed to parse header\n")}},
        {"decoder", [this] { decoder_.fail_create = true; }, "",
         cat({{E("@ fail to create aac decoder.\n")}, releases({"demux_aac"})})},
        {"frame buffer",
         [this] {
             demux_.max_frm_size = 3000;
             // The refused size has to be four times max_frm_size, or the failure would miss the
             // frame buffer. In the next case 4 * 0x20000000 is 2147483648, one past the largest
             // int.
             fail_next_malloc_of(12000);
         },
         "", cat({{E("@ cannot allocate input buffer\n")}, releases({"saacd", "demux_aac"})})},
        {"frame buffer size past an int", [this] { demux_.max_frm_size = 0x20000000; }, "",
         cat({{E("@ cannot allocate input buffer\n")}, releases({"saacd", "demux_aac"})})},
        {"second open", [] {}, missing_path(".aac"),
         cat({{E("@ fail to open file\n")}, releases({"saacd", "demux_aac", "framebuf"})})},
        {"gains", [] { fail_next_malloc_of(800); }, "",
         cat({{E("@ mFrameGains is not memory allocated.\n")},
              releases({"saacd", "demux_aac", "framebuf", "fp"})})},
    };
    check_set_up_failures(cases);
}

TEST_F(AacPipeline, PathThatFillsTheHolderStillReachesTheDemuxer) {
    // This is the longest path accepted: 5 + 502 + 4 = 511 characters, or 512 bytes with the
    // terminator. The set-up failure test uses one character more and is refused before the
    // demuxer is created.
    const std::string path = "/tmp/" + std::string(511 - 5 - 4, 'a') + ".aac";
    ASSERT_EQ(path.size(), 511u);
    EXPECT_EQ(run_at(path), 0);
    ASSERT_EQ(amplora::scripted::calls_named("saacfd_create").size(), 1u);
    EXPECT_EQ(amplora::scripted::calls_named("saacfd_create")[0].text, path);
    EXPECT_EQ(count_log(P("@ fail to open file\n")), 1) << "no such file: the second open fails";
}

}  // namespace
