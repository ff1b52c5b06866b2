/*
 * Runs the FLAC gain analysis against a scripted demuxer and decoder and checks its result, log,
 * calls and releases. A test describes the stream and the statuses or levels to script, calls
 * run(), then reads back what was recorded. A sampling step seeks, reads one frame, decodes it and
 * takes one gain slot. The result is the average of the slots plus 12. The last slot taken is left
 * out, except when a further step meets the cap of 100 steps, where all 100 count. Cases that loop
 * over several runs need a reset between them.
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

// The set-up seeks to 0 and step n seeks to n times this value, so even the first step skips the
// start of the stream. Step 100 lands on 5224490000, which does not fit in 32 bits.
constexpr int64_t kSeekStep = 52244900;

class FlacPipeline : public DemuxPipelineTest {
protected:
    // The tests below look up sflacfd_get_frm and sflacd_decode in the recorded calls under these
    // same spellings, so a renamed scripted call has to change in both places.
    FlacPipeline()
        : DemuxPipelineTest(
              amplora::scripted::flacf, amplora::scripted::flac,
              {"flac", ".flac", "sflacfd_get_frm", "sflacd_decode", "sflacfd_delete"}) {}
};

TEST_F(FlacPipeline, RunsSetUpSamplingAndReleasesInOrder) {
    // Eleven seconds are just enough for a second step. Its level of 20 is decoded but its slot is
    // left out, so the result is 10 + 12 = 22.
    stream(2, 44100, 11);
    decoder_.steps = {level_step(10), level_step(20)};
    EXPECT_EQ(run(), 22);
    // The whole log is compared, so order matters: the file is closed as soon as sampling ends,
    // the decoder, demuxer and frame buffer go after the count lines, and mFrameGains goes last
    // because the average is still computed from it.
    EXPECT_EQ(pipeline_log(),
              cat({{I("flac decoder is successfully created.\n"), I("success to parse header\n"),
                    I("complete to fseek(fp, 0, SEEK_END)\n"), I("complete malloc process...\n"),
                    I(decode_line("sflacd", 0, 1)), I(decode_line("sflacd", 0, 2))},
                   releases({"fp"}),
                   count_lines(2, 0, 1),
                   releases({"sflacd", "demux_flac", "framebuf"}),
                   {E("avg gain of flac = 22.000000\n")},
                   releases({"mFrameGains"})}));
    EXPECT_EQ(amplora::scripted::call_names().front(), "sflacd_create")
        << "the decoder comes first";
}

TEST_F(FlacPipeline, EachStepSeeksOneStepFurtherAndDecodesTheFrameThere) {
    stream(1, 44100, 100);  // five steps, the first four averaged
    demux_.max_frm_size = 900;
    decoder_.steps = rising_levels(5, 10);
    EXPECT_EQ(run(), static_cast<int>(rising_average(4, 12.0, 10)));

    const SFLACD_INIT_DSC &init = amplora::scripted::last_flac_init();
    EXPECT_EQ(
        std::vector<int>({init.use_pack, init.use_normnch, init.use_normbits, init.use_accel}),
        std::vector<int>({1, 0, 0, 0}));
    ASSERT_EQ(amplora::scripted::calls_named("sflacfd_get_fmt").size(), 1u);
    EXPECT_EQ(amplora::scripted::calls_named("sflacfd_get_fmt")[0].args[0], 0) << "no buffer";
    std::vector<int64_t> seek_targets;
    for (const amplora::scripted::Call &seek : amplora::scripted::calls_named("sflacfd_seek")) {
        seek_targets.push_back(seek.args[0]);
    }
    // Six targets for five steps: the leading 0 is the seek made during set-up.
    EXPECT_EQ(seek_targets, (std::vector<int64_t>{0, kSeekStep, 2 * kSeekStep, 3 * kSeekStep,
                                                  4 * kSeekStep, 5 * kSeekStep}));
    // Each step reads one frame right after its seek and decodes it.
    std::vector<std::string> step_calls;
    for (const std::string &name : amplora::scripted::call_names()) {
        if (name == "sflacfd_seek" || name == "sflacfd_get_frm" || name == "sflacd_decode") {
            step_calls.push_back(name);
        }
    }
    // One set-up seek plus five steps of three calls makes 16. The loop below starts at index 1 to
    // pass over that set-up seek.
    ASSERT_EQ(step_calls.size(), 16u);
    for (size_t i = 1; i < step_calls.size(); i += 3) {
        EXPECT_EQ(step_calls[i], "sflacfd_seek");
        EXPECT_EQ(step_calls[i + 1], "sflacfd_get_frm");
        EXPECT_EQ(step_calls[i + 2], "sflacd_decode");
    }
    const std::vector<amplora::scripted::Call> reads =
        amplora::scripted::calls_named("sflacfd_get_frm");
    // The buffer is sized from the demuxer's max_frm_size, four bytes for each unit: 900 gives
    // 3600.
    EXPECT_EQ(reads[0].args[0], 4 * 900) << "frame buffer size";
    const std::vector<amplora::scripted::Call> decodes =
        amplora::scripted::calls_named("sflacd_decode");
    // The scripted frames carry their number, counted from 1, in their first byte, so the third
    // decode has to see a 3. The address check shows that the bytes are decoded in place, in the
    // buffer they were read into.
    EXPECT_EQ(decodes[2].input[0], 3) << "each step decodes the frame it has just read";
    EXPECT_EQ(decodes[2].addr, reads[2].addr);
    EXPECT_EQ(decodes[2].args[2], 322) << "bitb.mt";
}

TEST_F(FlacPipeline, SampleBudgetDecidesTheStepsAndSlotsAveraged) {
    constexpr int64_t kCredit = 460800;
    // Each step decodes the one frame it reads.
    const BudgetCase cases[] = {
        {"10 s stereo 44100 Hz", 2, 44100, 10, 0, 1, 1, 0, std::nullopt},
        {"11 s stereo 44100 Hz", 2, 44100, 11, 0, 2, 2, 1, 1 + 12.0},
        {"budget of one step", -1, 0, 0, kCredit, 1, 1, 0, std::nullopt},
        {"budget one past it", -1, 0, 0, kCredit + 1, 2, 2, 1, 1 + 12.0},
        {"under one second", 2, 44100, 0, 0, 0, 0, -1, std::nullopt},
        {"no channels", 0, 44100, 60, 0, 0, 0, -1, std::nullopt},
        {"no sample rate", 2, 0, 60, 0, 0, 0, -1, std::nullopt},
        {"1044 s: 100 steps, 99 averaged", 2, 44100, 1044, 0, 100, 100, 99,
         rising_average(99, 12.0)},
        {"1045 s: the 101st step meets the cap", 2, 44100, 1045, 0, 100, 100, 100,
         rising_average(100, 12.0)},
        {"7 hours, past 32-bit samples", 2, 44100, 7 * 3600, 0, 100, 100, 100,
         rising_average(100, 12.0)},
        {"24 hours", 2, 48000, 24 * 3600, 0, 100, 100, 100, rising_average(100, 12.0)},
    };
    check_budget_cases(cases);
}

// The second step ends sampling; only the first step's slot is averaged.
TEST_F(FlacPipeline, StopsAtTheStepThatFails) {
    // The stream is announced at 44100 Hz, so a second frame decoded at 48000 Hz ends sampling
    // although the decode itself succeeds.
    amplora::scripted::DecodeStep other_rate = level_step(50);
    other_rate.hz = 48000;
    const StoppingDecode cases[] = {
        {other_rate, {E("@ samplingrate != info_flac.hz\n")}},
        failed_decode(-2, "@ Not sufficient memory\n"),
        failed_decode(-3, "@ Not supported function\n"),
        failed_decode(-4, "@ Invalid argument error\n"),
        failed_decode(-5, "@ Invalid bitstream\n"),
        failed_decode(-6, "@ No syncword\n"),
        failed_decode(-8, "@ Not expected execution point\n"),
        failed_decode(-9, "@ Not sufficient bitstream\n"),
        failed_decode(-10, "@ Bad CRC\n"),
        failed_decode(-255, "@ Unknown error\n"),
        failed_decode(-11, "@ Unknown return case\n"),
        failed_decode(0, "@ Unknown return case\n", 0),
    };
    check_second_decode_stops(cases, 42, 2);
}

TEST_F(FlacPipeline, MissingDecodedAudioBufferStopsInTheFirstStep) {
    check_stops_without_audio_buffer(1, releases({"sflacd", "demux_flac", "framebuf"}));
}

TEST_F(FlacPipeline, StepWithoutAudioCountsAsSilenceInTheAverage) {
    stream(2, 44100, 50);  // five steps, the last slot left out
    // The silent step still takes a slot worth 0 and stays in the divisor. The 200 is in the slot
    // left out; counting it would give 320 / 5 + 12 = 76.
    decoder_.steps = {level_step(30), without_audio(), level_step(50), level_step(40),
                      level_step(200)};
    EXPECT_EQ(run(), 42);  // (30 + 0 + 50 + 40) / 4 + 12
    EXPECT_EQ(count_log(P("frame_countering = 5, fail_limiter = 1\n")), 1);
    EXPECT_EQ(logged_max_frames(), 4);
}

// Every step takes a slot, so the cap comes long before 5001 calls without audio.
TEST_F(FlacPipeline, CapEndsARunWithoutAudioBeforeTheLengthException) {
    stream(2, 44100, 3600);
    decoder_.after_steps.fa = 0;
    // A hundred silent slots average 0, so only the added 12 remains.
    EXPECT_EQ(run(), 12);
    EXPECT_EQ(decode_calls(), 100);
    EXPECT_EQ(count_log(P("frame_countering = 100, fail_limiter = 100\n")), 1);
    EXPECT_EQ(count_log(P("@ exception Of Length in flac\n")), 0);
}

TEST_F(FlacPipeline, DemuxerStatusesAreLoggedAndPassedOver) {
    const std::pair<int, const char *> cases[] = {
        {1, "@ reached at the end of the stream\n"},
        {-1, "@ invalid argument\n"},
        {-2, "@ not sufficient memory\n"},
        {-3, "@ invalid bitstream\n"},
        {-4, "@ file I/O failed\n"},
        {-5, "@ not FLAC file\n"},
        {-6, "@ not supported file - mainly variable block size\n"},
        {-7, "@ current frame is larger that the buffer\n"},
        {-100, "@ Unknown error\n"},
        {-255, "@ Unknown return case\n"},
    };
    for (const auto &[status, message] : cases) {
        SCOPED_TRACE(message);
        reset_run();
        stream(2, 44100, 11);
        // None of these statuses ends the run. With the format query, three seeks and the second
        // read failing, the message appears 1 + 3 + 1 = 5 times, and the result is still 10 + 12.
        demux_.get_fmt_status = status;
        demux_.seek_status = status;  // the set-up seek and both steps' seeks
        demux_.frame_statuses = {0, status};
        decoder_.steps = {level_step(10), level_step(20)};
        EXPECT_EQ(run(), 22);
        const std::vector<amplora::scripted::Call> decodes =
            amplora::scripted::calls_named("sflacd_decode");
        ASSERT_EQ(decodes.size(), 2u);
        EXPECT_EQ(decodes[1].input.at(0), 1) << "a failed read leaves the last frame to decode";
        const Log log = pipeline_log();
        EXPECT_EQ(std::count(log.begin(), log.end(), E(message)), 5);
        check_run();
    }
}

TEST_F(FlacPipeline, EachSetUpFailureReleasesWhatItAcquiredInOrder) {
    // The rows follow the order of acquisition, so the release lists grow from nothing to four
    // entries. The callback table fails on a path of exactly 512 characters: 5 for the folder, 502
    // letters and 5 for the extension.
    const SetUpFailure cases[] = {
        {"decoder",
         [this] { decoder_.fail_create = true; },
         "",
         {E("@ fail to create flac decoder.\n")}},
        {"callback table", [] {}, "/tmp/" + std::string(512 - 5 - 5, 'a') + ".flac",
         cat({{E("@ failed to create MFAL\n")}, releases({"sflacd"})})},
        {"demuxer", [this] { demux_.fail_create = true; }, "",
         cat({{E("@ failed to parse header\n")}, releases({"sflacd"})})},
        {"frame buffer",
         [this] {
             // Four times 5000 is 20000, a size that lets the malloc failure pick out the frame
             // buffer. In the same way, the gains row fails the 800-byte request made for
             // mFrameGains.
             demux_.max_frm_size = 5000;
             fail_next_malloc_of(20000);
         },
         "", cat({{E("@ cannot allocate input buffer\n")}, releases({"sflacd", "demux_flac"})})},
        {"second open", [] {}, missing_path(".flac"),
         cat({{I("@ fail to open file\n")}, releases({"sflacd", "demux_flac", "framebuf"})})},
        {"gains", [] { fail_next_malloc_of(800); }, "",
         cat({{E("@ mFrameGains is not memory allocated.\n")},
              releases({"sflacd", "demux_flac", "framebuf", "fp"})})},
    };
    check_set_up_failures(cases);
}

}  // namespace
