// The AAC loudness pipeline: the demuxer hands out every frame from the start of the stream,
// one in 112 is decoded, until about the first half of the song has been read.
#include "codec/decoder_history.h"
#include "codec/saac.h"
#include "codec/saacf.h"
#include "demux_pipeline_budget.h"
#include "demux_pipeline_run.h"
#include "pipelines.h"

namespace amplora {
namespace {

constexpr int kStride = 112;
// Samples credited to each frame read against the budget: one AAC frame decodes to 1024
// samples a channel, 2048 for the stereo songs the budget was made for (it counts all
// channels together), so that reading ends near the middle of such a song.
constexpr int64_t kFrameCredit = 2048;

constexpr StatusLine kDemuxStatus[] = {
    {SAACFD_END_OF_STREAM, AMPLORA_PREFIX "@ reached at the end of the stream\n"},
    {SAACFD_ERR_NOMEM, AMPLORA_PREFIX "@ not sufficient memory\n"},
    {SAACFD_ERR_INVALID_ARG, AMPLORA_PREFIX "@ invalid argument\n"},
    {SAACFD_ERR_INVALID_DATA, AMPLORA_PREFIX "@ invalid data\n"},
    {SAACFD_ERR_FILE_IO, AMPLORA_PREFIX "@ file i/o error\n"},
    {SAACFD_ERR_UNEXPECTED, AMPLORA_PREFIX "@ not expected operation\n"},
    {SAACFD_ERR_UNSUPPORTED, AMPLORA_PREFIX "@ not supported stream\n"},
    {SAACFD_ERR_UNKNOWN, AMPLORA_PREFIX "@ Unknown error\n"},
};

constexpr StatusLine kDecoderStatus[] = {
    {SAACD_ERR_NOMEM, AMPLORA_PREFIX "@ Not sufficient memory\n"},
    {SAACD_ERR_UNSUPPORTED, AMPLORA_PREFIX "@ Not supported function\n"},
    {SAACD_ERR_INVALID_ARG, AMPLORA_PREFIX "@ Invalid argument error\n"},
    {SAACD_ERR_INVALID_BITSTREAM, AMPLORA_PREFIX "@ Invalid bitstream\n"},
    {SAACD_ERR_UNEXPECTED, AMPLORA_PREFIX "@ Not expected execution point\n"},
    {SAACD_ERR_NEED_MORE_BITSTREAM, AMPLORA_PREFIX "@ Not sufficient bitstream\n"},
    {SAACD_ERR_BAD_CRC, AMPLORA_PREFIX "@ Bad CRC\n"},
    {SAACD_ERR_INVALID_HUFFMAN, AMPLORA_PREFIX "@ Invalid Huffman codebook\n"},
    {SAACD_ERR_UNKNOWN, AMPLORA_PREFIX "@ Unknown error\n"},
};

constexpr StoppingDecoderLines kDecoderLines = {
    AMPLORA_PREFIX "complete to call saacd_decode, &ret = %p, ret = %d, saacd = %d, "
                   "bitb.addr = %p, %d th\n",
    kDecoderStatus, AMPLORA_PREFIX "@ samplingrate != info_aac.hz\n"};

struct AacCodecs {
    TracedOwner<SAACFD> demux{"delete", "demux_aac", saacfd_delete};
    TracedOwner<SAACD> decoder{"delete", "saacd", saacd_delete};

    void close_traced() {
        decoder.close_traced();
        demux.close_traced();
    }
};
using AacRun = DemuxRun<AacCodecs>;

// Reads frames while they fit the budget and decodes every 112th. mNumFrames is raised before
// each decode, so it ends as the index of the slot in use when sampling stopped. Returns
// false on the length exception.
bool sample_frames(AacRun &run, const SAACFD_INFO &info_aac, int64_t budget, SampleCount &count) {
    SAACD_STAT stat_aac{};
    unsigned int parsed_bytes = 0;
    SAACF_TIME start_aac = 0;
    SAACF_TIME end_aac = 0;
    for (int n = 0; n * kFrameCredit < budget;) {
        const int read = saacfd_get_frm(run.codecs.demux.get(), run.framebuf.get(),
                                        run.framebuf.size(), &parsed_bytes, &start_aac, &end_aac);
        log_if_failed(kDemuxStatus, read);
        bitb.addr = run.framebuf.get();
        bitb.size = static_cast<int>(parsed_bytes);
        if (++n % kStride != 0) {
            // The frame before a sampled one completes its overlap, for a decoder that takes it.
            if ((n + 1) % kStride == 0) run.framebuf.keep_as_previous(read, parsed_bytes);
            continue;
        }

        if (++count.mNumFrames == kTotalFrames) {
            AMPLORA_LOGE("@ mNumFrames == TOTAL_FRAMES\n");
            return true;
        }
        // The frame that uses up the budget is decoded but not measured.
        const bool measured = n * kFrameCredit < budget;
        run.framebuf.hand_previous(saacd_set_history, run.codecs.decoder.get());
        const AfterSample next = decode_sampled_frame(run, saacd_decode, stat_aac, info_aac.hz,
                                                      kDecoderLines, measured, count);
        if (next == AfterSample::kEnd) return true;
        if (next == AfterSample::kLengthException) return false;
    }
    return true;
}

}  // namespace

AnalysisResult run_aac_pipeline(char *filename) {
    AacRun run;
    SAACD_INIT_DSC init_dsc_aac{};
    init_dsc_aac.use_pack = 1;

    if (!run.fal.init(filename)) {
        AMPLORA_LOGE("@ failed to create MFAL\n");
        return run.abandon(Reason::kCannotOpen);
    }
    SAACFD_INIT_DSC init_dsc_aac_parser{};
    SAACFD_INFO info_aac{};
    run.codecs.demux.adopt(saacfd_create(run.fal.get(), &init_dsc_aac_parser, &info_aac, nullptr));
    if (!run.codecs.demux) {
        AMPLORA_LOGE("@ Failed to parse header\n");
        return run.abandon(run.fal.refusal());
    }
    AMPLORA_LOGI("success to parse header\n");

    unsigned char audio_specific_config[2];
    int buf_size = 0;
    log_if_failed(kDemuxStatus, saacfd_get_fmt(run.codecs.demux.get(), audio_specific_config,
                                               sizeof(audio_specific_config), &buf_size));

    init_dsc_aac.nch = info_aac.chans;
    init_dsc_aac.hz = info_aac.hz;
    run.codecs.decoder.adopt(saacd_create(&init_dsc_aac, nullptr));
    if (!run.codecs.decoder) {
        AMPLORA_LOGE("@ fail to create aac decoder.\n");
        return run.abandon(Reason::kNoDecoder);
    }
    AMPLORA_LOGI("aac decoder is successfully created\n");

    if (const AnalysisResult failed = run.acquire_frame_buffer_and_second_handle(
            info_aac.max_frm_size, filename, ANDROID_LOG_ERROR);
        failed.reason != Reason::kNone) {
        return run.abandon(failed);
    }

    mMaxFrames = kTotalFrames;
    SAACF_TIME startPt_aac = 0;
    SAACF_TIME keytime_aac = 0;
    log_if_failed(kDemuxStatus, saacfd_seek(run.codecs.demux.get(), &startPt_aac, &keytime_aac));
    clear_bitstream_reserved_fields();
    bitb.mt = SCMN_MT_AAC;
    if (!run.allocate_gains()) return run.abandon(Reason::kNoMemory);

    const int64_t budget = sample_budget(info_aac.chans, info_aac.hz, info_aac.duration);
    SampleCount count;
    if (!sample_frames(run, info_aac, budget, count)) {
        AMPLORA_LOGE("@ exception Of Length in aac\n");
        return run.abandon(Reason::kDecodesWithoutAudio);
    }
    return run.finish(count, kAacAverage);
}

}  // namespace amplora
