// The FLAC loudness pipeline: the demuxer seeks about 5.2 seconds further for each step, and
// the frame found there is decoded, until about the first half of the song has been covered.
#include "codec/sflac.h"
#include "codec/sflacf.h"
#include "demux_pipeline_budget.h"
#include "demux_pipeline_run.h"
#include "pipelines.h"

namespace amplora {
namespace {

// How far each step seeks, in 100 ns units (5.22449 s).
constexpr SFLACF_TIME kSeekStep = 52244900;
// Samples credited to each step against the budget: one seek step of 44100 Hz stereo.
constexpr int64_t kStepCredit = 460800;

// The FLAC demuxer's own codes: -1 and -2 mean the opposite of the AAC demuxer's.
constexpr StatusLine kDemuxStatus[] = {
    {SFLACFD_END_OF_STREAM, AMPLORA_PREFIX "@ reached at the end of the stream\n"},
    {SFLACFD_ERR_INVALID_ARG, AMPLORA_PREFIX "@ invalid argument\n"},
    {SFLACFD_ERR_NOMEM, AMPLORA_PREFIX "@ not sufficient memory\n"},
    {SFLACFD_ERR_INVALID_BITSTREAM, AMPLORA_PREFIX "@ invalid bitstream\n"},
    {SFLACFD_ERR_FILE_IO, AMPLORA_PREFIX "@ file I/O failed\n"},
    {SFLACFD_ERR_NOT_FLAC, AMPLORA_PREFIX "@ not FLAC file\n"},
    {SFLACFD_ERR_VARIABLE_BLOCKSIZE,
     AMPLORA_PREFIX "@ not supported file - mainly variable block size\n"},
    {SFLACFD_ERR_FRAME_TOO_LARGE, AMPLORA_PREFIX "@ current frame is larger that the buffer\n"},
    {SFLACFD_ERR_UNKNOWN, AMPLORA_PREFIX "@ Unknown error\n"},
};

constexpr StatusLine kDecoderStatus[] = {
    {SFLACD_ERR_NOMEM, AMPLORA_PREFIX "@ Not sufficient memory\n"},
    {SFLACD_ERR_UNSUPPORTED, AMPLORA_PREFIX "@ Not supported function\n"},
    {SFLACD_ERR_INVALID_ARG, AMPLORA_PREFIX "@ Invalid argument error\n"},
    {SFLACD_ERR_INVALID_BITSTREAM, AMPLORA_PREFIX "@ Invalid bitstream\n"},
    {SFLACD_ERR_NO_SYNCWORD, AMPLORA_PREFIX "@ No syncword\n"},
    {SFLACD_ERR_UNEXPECTED, AMPLORA_PREFIX "@ Not expected execution point\n"},
    {SFLACD_ERR_NEED_MORE_BITSTREAM, AMPLORA_PREFIX "@ Not sufficient bitstream\n"},
    {SFLACD_ERR_BAD_CRC, AMPLORA_PREFIX "@ Bad CRC\n"},
    {SFLACD_ERR_UNKNOWN, AMPLORA_PREFIX "@ Unknown error\n"},
};

constexpr StoppingDecoderLines kDecoderLines = {
    AMPLORA_PREFIX "complete to call sflacd_decode, &ret = %p, ret = %d, sflacd = %d, "
                   "bitb.addr = %p, %d th\n",
    kDecoderStatus, AMPLORA_PREFIX "@ samplingrate != info_flac.hz\n"};

struct FlacCodecs {
    TracedOwner<SFLACFD> demux{"delete", "demux_flac", sflacfd_delete};
    TracedOwner<SFLACD> decoder{"delete", "sflacd", sflacd_delete};

    void close_traced() {
        decoder.close_traced();
        demux.close_traced();
    }
};
using FlacRun = DemuxRun<FlacCodecs>;

// One seek, one frame and one decode per step while the credited steps fit the budget; each
// seek goes one step beyond the target the previous seek left in startPt_flac. mNumFrames is
// raised at the start of each step, so it ends as the index of the step in which the run
// stopped. Returns false on the length exception.
bool sample_steps(FlacRun &run, const SFLACFD_INFO &info_flac, int64_t budget,
                  SFLACF_TIME &startPt_flac, SampleCount &count) {
    SFLACD_STAT stat_flac{};
    unsigned int parsed_bytes = 0;
    SFLACF_TIME keytime_flac = 0;
    SFLACF_TIME start_flac = 0;
    SFLACF_TIME end_flac = 0;
    for (int64_t outStreamSize = 0; outStreamSize < budget;) {
        outStreamSize += kStepCredit;
        if (++count.mNumFrames == kTotalFrames) {
            AMPLORA_LOGE("@ mNumFrames == TOTAL_FRAMES\n");
            return true;
        }
        startPt_flac += kSeekStep;
        log_if_failed(kDemuxStatus,
                      sflacfd_seek(run.codecs.demux.get(), &startPt_flac, &keytime_flac));
        log_if_failed(kDemuxStatus,
                      sflacfd_get_frm(run.codecs.demux.get(), run.framebuf.get(),
                                      run.framebuf.size(), &parsed_bytes, &start_flac, &end_flac));
        bitb.addr = run.framebuf.get();
        bitb.size = static_cast<int>(parsed_bytes);

        // The step whose credit reaches the budget is decoded but not measured.
        const bool measured = outStreamSize < budget;
        const AfterSample next = decode_sampled_frame(run, sflacd_decode, stat_flac, info_flac.hz,
                                                      kDecoderLines, measured, count);
        if (next == AfterSample::kEnd) return true;
        if (next == AfterSample::kLengthException) return false;
    }
    return true;
}

}  // namespace

AnalysisResult run_flac_pipeline(char *filename) {
    FlacRun run;
    // Unlike the AAC decoder, this one needs nothing from the stream, so it comes first.
    SFLACD_INIT_DSC init_dsc_flac{};
    init_dsc_flac.use_pack = 1;
    run.codecs.decoder.adopt(sflacd_create(&init_dsc_flac, nullptr));
    if (!run.codecs.decoder) {
        AMPLORA_LOGE("@ fail to create flac decoder.\n");
        return run.abandon(Reason::kNoDecoder);
    }
    AMPLORA_LOGI("flac decoder is successfully created.\n");

    if (!run.fal.init(filename)) {
        AMPLORA_LOGE("@ failed to create MFAL\n");
        return run.abandon(Reason::kCannotOpen);
    }
    SFLACFD_INIT_DSC init_dsc_flac_parser{};
    SFLACFD_INFO info_flac{};
    run.codecs.demux.adopt(
        sflacfd_create(run.fal.get(), &init_dsc_flac_parser, &info_flac, nullptr));
    if (!run.codecs.demux) {
        AMPLORA_LOGE("@ failed to parse header\n");
        return run.abandon(run.fal.refusal());
    }
    AMPLORA_LOGI("success to parse header\n");

    int buf_size = 0;
    log_if_failed(kDemuxStatus, sflacfd_get_fmt(run.codecs.demux.get(), nullptr, &buf_size));

    if (const AnalysisResult failed = run.acquire_frame_buffer_and_second_handle(
            info_flac.max_frm_size, filename, ANDROID_LOG_INFO);
        failed.reason != Reason::kNone) {
        return run.abandon(failed);
    }

    mMaxFrames = kTotalFrames;
    SFLACF_TIME startPt_flac = 0;
    SFLACF_TIME keytime_flac = 0;
    log_if_failed(kDemuxStatus, sflacfd_seek(run.codecs.demux.get(), &startPt_flac, &keytime_flac));
    clear_bitstream_reserved_fields();
    bitb.mt = SCMN_MT_FLAC;
    if (!run.allocate_gains()) return run.abandon(Reason::kNoMemory);

    const int64_t budget = sample_budget(info_flac.chans, info_flac.hz, info_flac.duration);
    SampleCount count;
    if (!sample_steps(run, info_flac, budget, startPt_flac, count)) {
        AMPLORA_LOGE("@ exception Of Length in flac\n");
        return run.abandon(Reason::kDecodesWithoutAudio);
    }
    return run.finish(count, kFlacAverage);
}

}  // namespace amplora
