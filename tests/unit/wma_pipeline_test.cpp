/*
 * Runs the WMA gain measurement against a scripted demuxer and decoder and checks its result, log
 * and calls. A run opens the stream, reads the codec data, creates the decoder and then reads
 * frames until a sample budget is spent or the gain slots are full. Every twelfth frame is sampled
 * and may fill a slot; the result is the average of the leading slots plus 11. Tests that loop
 * over cases call reset_run first, then script the stream and the decode steps, then run and
 * compare.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "demux_pipeline_fixture.h"
#include "media_buffers.h"
#include "temp_file.h"

using namespace amplora::test;

namespace {

// Samples taken off the budget by one frame read. The budget is half of channels * rate * seconds,
// so 27 s of 44100 Hz stereo give 1190700 samples. That takes 37 reads, because 36 * 33000 is only
// 1188000.
constexpr int64_t kCredit = 33000;

class WmaPipeline : public DemuxPipelineTest {
protected:
    WmaPipeline()
        : DemuxPipelineTest(amplora::scripted::wmf, amplora::scripted::wma,
                            {"wma", ".wma", "swmfds_get_frm", "swmad_decode", "swmfd_delete"}) {}

    // A version 2 stream with the codec data an encoder writes for it.
    void script_defaults() override {
        demux_.fourcc = 0x161;
        // Read little-endian, bytes 0 to 3 give a block sample count of 0 and bytes 4 and 5 give
        // encoder option 1. Version 2 needs at least these 6 bytes; the rest are not used for the
        // decoder's setup.
        demux_.codec_data = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    }

    // A budget that the credits of exactly `frames` frames use up.
    void budget_of(int frames) { budget(frames * kCredit); }

    // Audio of one byte: no whole sample.
    static amplora::scripted::DecodeStep without_samples() {
        amplora::scripted::DecodeStep step;
        step.byte_count = 1;
        return step;
    }
};

TEST_F(WmaPipeline, RunsSetUpSamplingAndReleasesInOrder) {
    // 37 frames are read, so frames 12, 24 and 36 are decoded. Only the first slot enters the
    // average, and 10 + 11 gives 21.
    stream(2, 44100, 27);
    decoder_.steps = {level_step(10), level_step(20), level_step(30)};
    EXPECT_EQ(run(), 21);
    // The order matters here: the file is released as soon as sampling ends, before the count
    // lines, while mFrameGains is kept until the average has been logged.
    EXPECT_EQ(pipeline_log(),
              cat({{I("Success to parse header\n"), I("complete to create molloc cbdata\n"),
                    I("@ case 353 = 0x161 = version 2\n"), I("1 == version || 2 == version\n"),
                    I("wma version: 2\n"), I("wma decoder is successfully created.\n"),
                    I("complete to fseek(fp, 0, SEEK_END)\n"), I("complete malloc process...\n"),
                    I(decode_line("swmad", 0, 1)), I(decode_line("swmad", 0, 2)),
                    I(decode_line("swmad", 0, 3))},
                   releases({"fp"}),
                   count_lines(3, 0, 1),
                   releases({"trak", "demux_wma", "swmad", "framebuf"}),
                   {E("avg gain of wma = 21.000000\n")},
                   releases({"mFrameGains"})}));
}

TEST_F(WmaPipeline, ConfiguresTheDecoderFromTheStreamAndItsCodecData) {
    stream(1, 32000, 60);
    demux_.avg_bytes_per_sec = 20000;
    demux_.blk_align = 1487;
    demux_.bits = 16;
    demux_.max_frm_size = 1500;
    // Read little-endian, 00 08 00 00 is 2048 block samples and 0F 00 is encoder option 15. The
    // two EE bytes after them must not reach the decoder's settings.
    demux_.codec_data = {0x00, 0x08, 0x00, 0x00, 0x0F, 0x00, 0xEE, 0xEE};
    run();

    const SWMAD_INIT_DSC &init = amplora::scripted::last_wma_init();
    EXPECT_EQ(
        std::vector<int>({init.use_pack, init.use_normnch, init.use_normbits, init.use_accel,
                          init.nch, init.hz, init.avg_bytes, init.blk_align, init.bits,
                          init.blk_smpls, init.full_hz, init.enc_opt, init.ch_mask,
                          init.adv_enc_opt, init.adv_enc_opt2, init.format_tag}),
        std::vector<int>({1, 0, 0, 0, 1, 32000, 20000, 1487, 16, 2048, 0, 15, 0, 0, 0, 0x161}));
    const std::vector<amplora::scripted::Call> opens =
        amplora::scripted::calls_named("swmfds_open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].args, (std::vector<int64_t>{0, 0}));
    // The codec data's size is asked first, and the block handed over is exactly that large.
    const std::vector<amplora::scripted::Call> formats =
        amplora::scripted::calls_named("swmfd_get_format");
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].args, (std::vector<int64_t>{0, 1, 0})) << "size query without a buffer";
    EXPECT_EQ(formats[1].args, (std::vector<int64_t>{0, 0, 8})) << "the block and its capacity";
    const std::vector<amplora::scripted::Call> seeks =
        amplora::scripted::calls_named("swmfds_seek");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].args[0], 0);

    const std::vector<amplora::scripted::Call> reads =
        amplora::scripted::calls_named("swmfds_get_frm");
    // The buffer is four times the largest frame size that the stream reports.
    EXPECT_EQ(reads[0].args[0], 4 * 1500) << "frame buffer size";
    const std::vector<amplora::scripted::Call> decodes =
        amplora::scripted::calls_named("swmad_decode");
    ASSERT_EQ(decodes.size(), 2u);  // 30 frames in 60 s of 32000 Hz mono: 12 and 24 sampled
    // The first byte of a scripted frame is its number, which tells which frame reached the
    // decoder.
    EXPECT_EQ(decodes[0].input[0], 12);
    EXPECT_EQ(decodes[1].input[0], 24);
    // The decoder has to be handed the very buffer that the demuxer filled.
    EXPECT_EQ(decodes[0].addr, reads[0].addr);
    EXPECT_EQ(decodes[0].args[2], 312) << "bitb.mt";
}

TEST_F(WmaPipeline, CodecDataLongerThanAnyFixedGuessIsFetchedWhole) {
    stream(2, 44100, 27);
    // After the two assignments below, the first four bytes are 00 10 5A 5A, which little-endian
    // make 0x5A5A1000.
    demux_.codec_data = std::vector<uint8_t>(300, 0x5A);
    demux_.codec_data[0] = 0x00;
    demux_.codec_data[1] = 0x10;
    EXPECT_GT(run(), 0);
    EXPECT_EQ(amplora::scripted::calls_named("swmfd_get_format")[1].args[2], 300);
    EXPECT_EQ(amplora::scripted::last_wma_init().blk_smpls, 0x5A5A1000);
}

TEST_F(WmaPipeline, DecodesOnlyVersionsOneAndTwo) {
    // Version 1 needs 4 bytes, two 16-bit fields; version 2 needs 6, a 32-bit field and a 16-bit
    // one. One byte less is refused before a decoder is created. Tags 0x162 and 0x163 are refused
    // without fetching the codec data, while an unknown tag is refused only after the fetch.
    struct Case {
        const char *what;
        int tag;
        std::vector<uint8_t> codec_data;
        std::optional<std::pair<int, int>> blk_smpls_enc_opt;  // none: refused
        Log refusal;  // the log from the first line that is not shared by all tags
        bool fetches_codec_data;
    } cases[] = {
        {"v1 with 3 bytes",
         0x160,
         {0x00, 0x08, 0x1F},
         std::nullopt,
         cat({{I("@ case 352 = 0x160 = version 1\n")}, releases({"trak", "demux_wma"})}),
         true},
        {"v1 with 4 bytes", 0x160, {0x00, 0x08, 0x1F, 0x00}, std::pair{2048, 31}, {}, true},
        {"v2 with 5 bytes",
         0x161,
         {0x00, 0x08, 0x00, 0x00, 0x0F},
         std::nullopt,
         cat({{I("@ case 353 = 0x161 = version 2\n")}, releases({"trak", "demux_wma"})}),
         true},
        {"v2 with 6 bytes",
         0x161,
         {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB},
         std::pair{0x12345678, 0xABCD},
         {},
         true},
        {"v2 as an encoder writes it",
         0x161,
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
         std::pair{0, 1},
         {},
         true},
        {"WMA 10 Pro",
         0x162,
         {0x00, 0x08, 0x00, 0x00, 0x0F, 0x00},
         std::nullopt,
         cat({{E("@ !!!! case 354 = 0x162 = WMA10 pro = version 3\n")},
              releases({"trak", "demux_wma"})}),
         false},
        {"WMA 9 Lossless",
         0x163,
         {0x00, 0x08, 0x00, 0x00, 0x0F, 0x00},
         std::nullopt,
         cat({{E("@ !!!! case 355 = 0x163 = WMA9 lossless = version 3\n")},
              releases({"trak", "demux_wma"})}),
         false},
        {"another tag",
         0x55,
         {0x00, 0x08, 0x00, 0x00, 0x0F, 0x00},
         std::nullopt,
         cat({{E("@ default\n")}, releases({"trak", "demux_wma"})}),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_run();
        stream(2, 44100, 27);
        demux_.fourcc = c.tag;
        demux_.codec_data = c.codec_data;
        decoder_.steps = {level_step(10)};
        const int result = run();
        EXPECT_EQ(!amplora::scripted::calls_named("swmfd_get_format").empty(),
                  c.fetches_codec_data);
        if (c.blk_smpls_enc_opt) {
            EXPECT_EQ(result, 21);
            EXPECT_EQ(amplora::scripted::last_wma_init().blk_smpls, c.blk_smpls_enc_opt->first);
            EXPECT_EQ(amplora::scripted::last_wma_init().enc_opt, c.blk_smpls_enc_opt->second);
            EXPECT_EQ(amplora::scripted::last_wma_init().format_tag, c.tag);
            // 0x15F is one below the tag of version 1, so 0x160 gives 1 and 0x161 gives 2.
            EXPECT_EQ(count_log(P("wma version: " + std::to_string(c.tag - 0x15F) + "\n")), 1);
        } else {
            EXPECT_EQ(result, 0);
            // This compares the releases as well as the message, so a refusal that frees the
            // stream and the demuxer in another order fails too.
            EXPECT_EQ(log_from(c.refusal.front()), c.refusal);
            EXPECT_TRUE(amplora::scripted::calls_named("swmad_create").empty());
        }
        check_run();
    }
}

TEST_F(WmaPipeline, SampleBudgetDecidesTheFramesReadAndSlotsAveraged) {
    // The bare budgets are those that exactly the frames read use up.
    const BudgetCase cases[] = {
        {"10 s stereo 44100 Hz", 2, 44100, 10, 0, 14, 1, 0, std::nullopt},
        {"27 s stereo 44100 Hz", 2, 44100, 27, 0, 37, 3, 1, 1 + 11.0},
        {"budget short of the first sample", -1, 0, 0, 11 * kCredit, 11, 0, -1, std::nullopt},
        {"budget spent at the first sampled frame", -1, 0, 0, 12 * kCredit, 12, 1, 0, std::nullopt},
        {"under one second", 2, 44100, 0, 0, 0, 0, -1, std::nullopt},
        {"no channels", 0, 44100, 60, 0, 0, 0, -1, std::nullopt},
        {"no sample rate", 2, 0, 60, 0, 0, 0, -1, std::nullopt},
        {"100 slots, the budget spent after them", -1, 0, 0, 1211 * kCredit, 1211, 100, 98,
         rising_average(98, 11.0)},
        {"frame 1212 meets the cap", -1, 0, 0, 1212 * kCredit, 1212, 100, 100,
         rising_average(100, 11.0)},
        {"907 s stereo 44100 Hz reaches the cap", 2, 44100, 907, 0, 1212, 100, 100,
         rising_average(100, 11.0)},
    };
    check_budget_cases(cases);
}

// m slots written before the frame at which sampling ends decide the slots averaged.
TEST_F(WmaPipeline, SlotCountFollowsWhereSamplingEnds) {
    const amplora::scripted::DecodeStep none = without_audio();
    const amplora::scripted::DecodeStep empty = without_samples();
    // Sampling that ends on an unsampled frame leaves out the last two of the m slots. Ending on a
    // decode that failed, gave no audio or was not measured leaves out one, and ending on audio
    // without a whole sample leaves out none. The count does not go below 0, and at 0 there is no
    // average.
    struct Case {
        const char *what;
        int frames;
        std::vector<amplora::scripted::DecodeStep> steps;
        int max_frames;
        std::optional<double> average;
    } cases[] = {
        {"not sampled, m = 1", 14, {level_step(10)}, 0, std::nullopt},
        {"not sampled, m = 2", 25, {level_step(10), level_step(20)}, 0, std::nullopt},
        {"not sampled, m = 3", 37, {level_step(10), level_step(20), level_step(30)}, 1, 21.0},
        {"decode failed, m = 0", 12, {failing()}, 0, std::nullopt},
        {"decode failed, m = 2", 36, {level_step(10), level_step(20), failing()}, 1, 21.0},
        {"no audio, m = 0", 12, {none}, 0, std::nullopt},
        {"no audio, m = 2", 36, {level_step(10), level_step(20), none}, 1, 21.0},
        {"audio not measured, m = 2",
         36,
         {level_step(10), level_step(20), level_step(30)},
         1,
         21.0},
        {"no whole sample, m = 0", 12, {empty}, 0, std::nullopt},
        {"no whole sample, m = 2", 36, {level_step(10), level_step(20), empty}, 2, 26.0},
        {"a failed first sample claims slot 0",
         49,
         {failing(), level_step(40), level_step(60), level_step(80)},
         2,
         31.0},
        {"a later failure claims no slot",
         61,
         {level_step(10), failing(), level_step(20), level_step(30), level_step(40)},
         2,
         26.0},
    };
    // When the first sample fails, slot 0 stays at 0 and 40, 60 and 80 follow. Frame 49 is
    // unsampled, so two slots count: (0 + 40) / 2 + 11 = 31. A failure after a slot has been
    // written takes no place, so 10, 20, 30 and 40 give (10 + 20) / 2 + 11 = 26.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_run();
        budget_of(c.frames);
        decoder_.steps = c.steps;
        const int result = run();
        // Reading goes on to the last budgeted frame even where an earlier decode failed.
        EXPECT_EQ(frame_reads(), c.frames);
        EXPECT_EQ(logged_max_frames(), c.max_frames);
        expect_average(result, c.average);
        check_run();
    }
}

TEST_F(WmaPipeline, MissingDecodedAudioBufferStopsAtTheFirstSampledFrame) {
    // Frame 12 is the first one sampled, so set-up is complete by then, and the decoder and the
    // frame buffer are among the things to release.
    check_stops_without_audio_buffer(12, releases({"trak", "demux_wma", "swmad", "framebuf"}));
}

TEST_F(WmaPipeline, DecoderFailuresAreLoggedAndSamplingGoesOn) {
    // The last row returns 0 and is still handled as a failure, with the message that codes
    // without one of their own get.
    const std::pair<amplora::scripted::DecodeStep, const char *> cases[] = {
        {failing(-1), "@ Not sufficient memory\n"},
        {failing(-2), "@ Not sufficient memory\n"},
        {failing(-3), "@ Not supported function\n"},
        {failing(-4), "@ Invalid argument error\n"},
        {failing(-5), "@ Invalid bitstream\n"},
        {failing(-6), "@ No syncword\n"},
        {failing(-7), "@ Unknown return case\n"},
        {failing(-8), "@ Not expected execution point\n"},
        {failing(-9), "@ Not sufficient bitstream\n"},
        {failing(-10), "@ Bad CRC\n"},
        {failing(-11), "@ Memory alloc fail\n"},
        {failing(-12), "@ Broken payload or frame\n"},
        {failing(-13), "@ Hold because of lack of bs\n"},
        {failing(-14), "@ Divided by Zero Error\n"},
        {failing(-15), "@ Internal Error\n"},
        {failing(-255), "@ Unknown error\n"},
        {failing(-16), "@ Unknown return case\n"},
        {failing(0, 0), "@ Unknown return case\n"},
    };
    for (const auto &[step, message] : cases) {
        SCOPED_TRACE(message);
        reset_run();
        // 61 frames give decodes at 12, 24, 36, 48 and 60, the second of them failing. Frame 61 is
        // unsampled and ends the run.
        budget_of(61);
        decoder_.steps = {level_step(10), step, level_step(20), level_step(30), level_step(40)};
        EXPECT_EQ(run(), 26);  // slots 10, 20, 30, 40; the last two left out
        EXPECT_EQ(decode_calls(), 5);
        // The line of the next decode has to follow directly after the failure's own lines, which
        // shows that sampling went on.
        const Log expected =
            cat({decode_failure(step.ret, message), {I(decode_line("swmad", 0, 3))}});
        EXPECT_EQ(log_from(expected.front(), 3), expected);
        check_run();
    }
}

TEST_F(WmaPipeline, FiveThousandDecodesWithoutAudioAreTolerated) {
    budget_of(60000);  // frame 60000 is the 5000th sampled frame
    decoder_.after_steps = without_audio();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(decode_calls(), 5000);
    // The limit is inclusive: the 5000th decode without audio still only logs the counter.
    EXPECT_EQ(count_log(P("frame_countering = 5000, fail_limiter = 5000\n")), 1);
    EXPECT_EQ(count_log(P("@ exception Of Length in wma\n")), 0);
}

TEST_F(WmaPipeline, TheNextOneEndsTheRunWithTheLengthException) {
    // Twelve more frames bring the 5001st decode, the first one above the limit.
    budget_of(60012);
    decoder_.after_steps = without_audio();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(decode_calls(), 5001);
    EXPECT_EQ(frame_reads(), 60012);
    // This path releases mFrameGains and the file last, unlike a normal run, where the file goes
    // first.
    EXPECT_EQ(log_from(E("@ exception Of Length in wma\n")),
              cat({{E("@ exception Of Length in wma\n")},
                   releases({"trak", "demux_wma", "swmad", "framebuf", "mFrameGains", "fp"})}));
}

// Long streams overflow 32-bit sample counts; with every decode failing, the budget alone
// bounds the run.
TEST_F(WmaPipeline, LongStreamsReadAsFarAsTheirExactBudget) {
    // Seven hours of stereo are 2222640000 samples, past the signed 32-bit limit; 24 hours are
    // 7620480000, past the unsigned one.
    for (const int64_t seconds : {int64_t{7 * 3600}, int64_t{24 * 3600}}) {
        SCOPED_TRACE(seconds);
        reset_run();
        stream(2, 44100, seconds);
        decoder_.after_steps = failing();
        EXPECT_EQ(run(), 0);
        const int64_t budget = int64_t{2} * 44100 * seconds / 2;
        // The division is rounded up because a partly used credit still costs a read: for 7 hours,
        // 1111320000 / 33000 is 33676.4, so 33677 frames are read.
        const int64_t frames = (budget + kCredit - 1) / kCredit;
        EXPECT_EQ(frame_reads(), frames);
        // For 24 hours this is 9621 failed decodes, so failures do not count toward the limit of
        // 5000 that holds for decodes without audio.
        EXPECT_EQ(decode_calls(), frames / 12);
        check_run();
    }
}

TEST_F(WmaPipeline, DemuxerStatusesAreLoggedAndPassedOver) {
    const std::pair<int, const char *> cases[] = {
        {1, "@ end of file met\n"},
        {-1, "@ not expected function call\n"},
        {-2, "@ not supported file (codec, file format, etc)\n"},
        {-3, "@ file i/o error\n"},
        {-4, "@ syntex error\n"},
        {-5, "@ invalid argument was passed to a function\n"},
        {-6, "@ frame buffer is too small for this frame\n"},
        {-7, "@ Not sufficient memory\n"},
        {-8, "@ Unknown return case\n"},
    };
    for (const auto &[status, message] : cases) {
        SCOPED_TRACE(message);
        reset_run();
        stream(2, 44100, 27);
        // The same status is scripted for the format call and for the seek, hence the two log
        // lines expected below. Neither one stops the run or changes its result.
        demux_.get_fmt_status = status;
        demux_.seek_status = status;
        decoder_.steps = {level_step(10), level_step(20), level_step(30)};
        EXPECT_EQ(run(), 21);
        EXPECT_EQ(count_log(P(message)), 2);
        check_run();
    }
}

TEST_F(WmaPipeline, OnlyTheEndOfTheStreamIsReportedForAFrameRead) {
    for (const int status : {1, -3}) {
        SCOPED_TRACE(status);
        reset_run();
        stream(2, 44100, 27);  // 37 frames
        // The first 20 of the 37 reads succeed and the other 17 return the status. Those reads
        // still use up budget, so the frames due at 24 and 36 are decoded as usual.
        demux_.frame_statuses = std::vector<int>(20, 0);
        demux_.frame_status_after = status;
        decoder_.steps = {level_step(10), level_step(20), level_step(30)};
        EXPECT_EQ(run(), 21);
        EXPECT_EQ(count_log(P("@ end of file met\n")), status == 1 ? 17 : 0);
        EXPECT_EQ(count_log(P("@ file i/o error\n")), 0);
        const std::vector<amplora::scripted::Call> decodes =
            amplora::scripted::calls_named("swmad_decode");
        ASSERT_EQ(decodes.size(), 3u);
        // Frame 24 is due for sampling, but nothing arrived after frame 20, so the buffer still
        // holds that one.
        EXPECT_EQ(decodes[1].input.at(0), 20) << "the last frame delivered is decoded again";
        check_run();
    }
}

TEST_F(WmaPipeline, EachSetUpFailureReleasesWhatItAcquiredInOrder) {
    // The rows follow the order of set-up, and the list of releases grows as more steps succeed.
    // The first row's path is exactly 512 characters, 5 + 503 + 4, and fails before there is
    // anything to release. The second open can fail on its own because the scripted demuxer needs
    // no real file.
    const SetUpFailure cases[] = {
        {"callback table",
         [] {},
         "/tmp/" + std::string(512 - 5 - 4, 'a') + ".wma",
         {E("@ failed to create MFAL\n")}},
        {"demuxer", [this] { demux_.fail_create = true; }, "", {E("@ failed to parse header\n")}},
        {"no stream", [this] { demux_.strm_cnt = 0; }, "",
         cat({{E("@ info_wma.strm_cnt <= 0\n")}, releases({"demux_wma"})})},
        {"stream open", [this] { demux_.fail_stream_open = true; }, "",
         cat({{E("@ WMA no trak\n")}, releases({"demux_wma"})})},
        {"stream information at the end", [this] { demux_.info_aud_status = 1; }, "",
         cat({{E("@ end of file met\n"), E("@ swmfds_get_info_aud fails\n")},
              releases({"trak", "demux_wma"})})},
        {"stream information unreadable", [this] { demux_.info_aud_status = -3; }, "",
         cat({{E("@ file i/o error\n"), E("@ swmfds_get_info_aud fails\n")},
              releases({"trak", "demux_wma"})})},
        {"codec data block",
         [this] {
             demux_.codec_data = std::vector<uint8_t>(37, 0);
             // The allocation to fail is picked by its size, so 37 has to match the codec data
             // length set just before.
             fail_next_malloc_of(37);
         },
         "", cat({{E("@ cbdata is not memory allocated.\n")}, releases({"trak", "demux_wma"})})},
        {"decoder", [this] { decoder_.fail_create = true; }, "",
         cat({{E("@ fail to create wma decoder.\n")}, releases({"trak", "demux_wma"})})},
        {"frame buffer",
         [this] {
             // The frame buffer is 4 * 3000 bytes for this stream, so the request for 12000 is the
             // one that fails.
             demux_.max_frm_size = 3000;
             fail_next_malloc_of(12000);
         },
         "",
         cat({{E("@ cannot allocate input buffer\n")}, releases({"trak", "demux_wma", "swmad"})})},
        {"second open", [] {}, missing_path(".wma"),
         cat({{I("@ fail to open file\n")}, releases({"trak", "demux_wma", "swmad", "framebuf"})})},
        {"gains", [] { fail_next_malloc_of(800); }, "",
         cat({{E("@ mFrameGains is not memory allocated.\n")},
              releases({"trak", "demux_wma", "swmad", "framebuf", "fp"})})},
    };
    // The gains row relies on 800 bytes being the size of the gain array, 100 slots of 8 bytes. If
    // the number of slots changes, that size must change with it, or the allocation will no longer
    // fail.
    check_set_up_failures(cases);
}

}  // namespace
