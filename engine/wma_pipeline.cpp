// The WMA loudness pipeline: stream 0 of the ASF file configures the decoder, every frame is
// read from the start of the stream and one in 12 is decoded, until half the song's samples
// have been credited. Decoder failures are logged and sampling goes on.
#include <cstdlib>
#include <memory>

#include "amplora/amplora.h"
#include "codec/decoder_history.h"
#include "codec/swma.h"
#include "codec/swmf.h"
#include "demux_pipeline_budget.h"
#include "demux_pipeline_run.h"
#include "pipelines.h"

namespace amplora {
namespace {

constexpr int kStride = 12;
// Samples credited to each frame read against the budget: a fixed guess of one WMA frame's
// decoded samples, all channels together, so that the budget (about half the song's samples)
// ends the reading near the middle of the song without decoding the frames it skips.
constexpr int64_t kFrameCredit = 33000;

constexpr int kWmaVersion1Tag = 0x160;
constexpr int kWmaVersion2Tag = 0x161;
constexpr int kWma10ProTag = 0x162;
constexpr int kWma9LosslessTag = 0x163;

constexpr StatusLine kAsfStatus[] = {
    {SWMFD_END_OF_FILE, AMPLORA_PREFIX "@ end of file met\n"},
    {SWMFD_ERR_UNEXPECTED_CALL, AMPLORA_PREFIX "@ not expected function call\n"},
    {SWMFD_ERR_UNSUPPORTED, AMPLORA_PREFIX "@ not supported file (codec, file format, etc)\n"},
    {SWMFD_ERR_FILE_IO, AMPLORA_PREFIX "@ file i/o error\n"},
    {SWMFD_ERR_SYNTAX, AMPLORA_PREFIX "@ syntex error\n"},
    {SWMFD_ERR_INVALID_ARG, AMPLORA_PREFIX "@ invalid argument was passed to a function\n"},
    {SWMFD_ERR_BUFFER_TOO_SMALL, AMPLORA_PREFIX "@ frame buffer is too small for this frame\n"},
    {SWMFD_ERR_NOMEM, AMPLORA_PREFIX "@ Not sufficient memory\n"},
};

// -7 is not listed: it gets the unknown-case line.
constexpr StatusLine kDecoderStatus[] = {
    {-1, AMPLORA_PREFIX "@ Not sufficient memory\n"},
    {SWMAD_ERR_NOMEM, AMPLORA_PREFIX "@ Not sufficient memory\n"},
    {SWMAD_ERR_UNSUPPORTED, AMPLORA_PREFIX "@ Not supported function\n"},
    {SWMAD_ERR_INVALID_ARG, AMPLORA_PREFIX "@ Invalid argument error\n"},
    {SWMAD_ERR_INVALID_BITSTREAM, AMPLORA_PREFIX "@ Invalid bitstream\n"},
    {SWMAD_ERR_NO_SYNCWORD, AMPLORA_PREFIX "@ No syncword\n"},
    {SWMAD_ERR_UNEXPECTED, AMPLORA_PREFIX "@ Not expected execution point\n"},
    {SWMAD_ERR_NEED_MORE_BITSTREAM, AMPLORA_PREFIX "@ Not sufficient bitstream\n"},
    {SWMAD_ERR_BAD_CRC, AMPLORA_PREFIX "@ Bad CRC\n"},
    {SWMAD_ERR_ALLOC, AMPLORA_PREFIX "@ Memory alloc fail\n"},
    {SWMAD_ERR_BROKEN_PAYLOAD, AMPLORA_PREFIX "@ Broken payload or frame\n"},
    {SWMAD_ERR_HOLD, AMPLORA_PREFIX "@ Hold because of lack of bs\n"},
    {SWMAD_ERR_DIV_BY_ZERO, AMPLORA_PREFIX "@ Divided by Zero Error\n"},
    {SWMAD_ERR_INTERNAL, AMPLORA_PREFIX "@ Internal Error\n"},
    {SWMAD_ERR_UNKNOWN, AMPLORA_PREFIX "@ Unknown error\n"},
};

struct WmaCodecs {
    TracedOwner<SWMFD> demux{"delete", "demux_wma", swmfd_delete};
    TracedOwner<SWMFDS> trak{"delete", "trak", swmfds_close, "close"};
    TracedOwner<SWMAD> decoder{"delete", "swmad", swmad_delete};

    void close_traced() {
        trak.close_traced();
        demux.close_traced();
        decoder.close_traced();
    }
};
using WmaRun = DemuxRun<WmaCodecs>;

struct FreeBlock {
    void operator()(unsigned char *block) const { std::free(block); }
};
using CodecData = std::unique_ptr<unsigned char, FreeBlock>;

// False (after its message) for the WMA 10 Pro and WMA 9 Lossless streams, which are refused
// before their codec-specific data is fetched.
bool passes_early_tag_check(int fourcc) {
    if (fourcc == kWma9LosslessTag) {
        AMPLORA_LOGE("@ !!!! case 355 = 0x163 = WMA9 lossless = version 3\n");
        return false;
    }
    if (fourcc == kWma10ProTag) {
        AMPLORA_LOGE("@ !!!! case 354 = 0x162 = WMA10 pro = version 3\n");
        return false;
    }
    return true;
}

// Fetches the stream's codec-specific data into a block sized by the demuxer's own answer.
// `held` receives the number of bytes that may be read: what the demuxer reports, never more
// than the block holds. Null when the block cannot be allocated.
CodecData fetch_codec_data(SWMFD demux, int &held) {
    // The size query is not logged: a demuxer that cannot answer it answers the fetch below
    // (with no room) too, and that call's status is the one logged.
    int reported = 0;
    const int ret = swmfd_get_format(demux, 0, nullptr, &reported);
    const int capacity = ret == 0 && reported > 0 ? reported : 0;
    CodecData cbdata(static_cast<unsigned char *>(
        std::malloc(static_cast<size_t>(capacity > 0 ? capacity : 1))));
    if (!cbdata) {
        AMPLORA_LOGE("@ cbdata is not memory allocated.\n");
        return cbdata;
    }
    AMPLORA_LOGI("complete to create molloc cbdata\n");
    int buf_size = capacity;
    log_if_failed(kAsfStatus, swmfd_get_format(demux, 0, cbdata.get(), &buf_size));
    held = buf_size < capacity ? buf_size : capacity;
    return cbdata;
}

void set_fixed_fields(SWMAD_INIT_DSC &init_dsc_wma) {
    init_dsc_wma.use_pack = 1;
    init_dsc_wma.use_normnch = 0;
    init_dsc_wma.use_normbits = 0;
    init_dsc_wma.use_accel = 0;
    init_dsc_wma.full_hz = 0;
    init_dsc_wma.ch_mask = 0;
    init_dsc_wma.adv_enc_opt = 0;
    init_dsc_wma.adv_enc_opt2 = 0;
}

// Fills the decoder's creation record from the stream and its codec-specific data. kNone, or
// kUnsupportedCodec when the stream is refused (a tag other than versions 1 and 2, or too
// little codec data), or kNoMemory.
Reason configure_decoder(SWMFD demux, const SWMFDS_INFO_AUD &info_aud_wma,
                         SWMAD_INIT_DSC &init_dsc_wma, int &version) {
    int held = 0;
    const CodecData cbdata = fetch_codec_data(demux, held);
    if (!cbdata) return Reason::kNoMemory;

    init_dsc_wma.nch = info_aud_wma.chans;
    init_dsc_wma.hz = info_aud_wma.hz;
    init_dsc_wma.avg_bytes = info_aud_wma.avg_bytes_per_sec;
    init_dsc_wma.blk_align = info_aud_wma.blk_align;
    init_dsc_wma.bits = info_aud_wma.bits;
    init_dsc_wma.format_tag = info_aud_wma.fourcc;
    switch (info_aud_wma.fourcc) {
    case kWmaVersion1Tag:
        bitb.mt = SCMN_MT_WMA;
        AMPLORA_LOGI("@ case 352 = 0x160 = version 1\n");
        if (held < 4) return Reason::kUnsupportedCodec;
        AMPLORA_LOGI("1 == version || 2 == version\n");
        set_fixed_fields(init_dsc_wma);
        init_dsc_wma.blk_smpls = Get16Bit(cbdata.get());
        init_dsc_wma.enc_opt = Get16Bit(cbdata.get() + 2);
        version = 1;
        return Reason::kNone;
    case kWmaVersion2Tag:
        bitb.mt = SCMN_MT_WMA;
        AMPLORA_LOGI("@ case 353 = 0x161 = version 2\n");
        if (held < 6) return Reason::kUnsupportedCodec;
        AMPLORA_LOGI("1 == version || 2 == version\n");
        set_fixed_fields(init_dsc_wma);
        init_dsc_wma.blk_smpls = static_cast<int>(Get32Bit(cbdata.get()));
        init_dsc_wma.enc_opt = Get16Bit(cbdata.get() + 4);
        version = 2;
        return Reason::kNone;
    default: AMPLORA_LOGE("@ default\n"); return Reason::kUnsupportedCodec;
    }
}

// How this pipeline counts its slots, and why its rules read as they do. mNumFrames is the
// index of the slot last written (-1 before the first), but the end takes it as the number of
// slots to average (mMaxFrames = mNumFrames): the slot last written is left out of the
// average, unless the exit moved the counter past it (the cap sets 100, a missing buffer k).
// Each rule below is the one that puts exactly the slots the pipeline's figure was defined
// with into that average; the pipeline tests hold every one of them.
//
// A sampled frame that stores no level leaves the slot counter where it was, so that the next
// level takes the slot this frame would have filled. The counter is never taken below 0,
// though: a failure at the very first sampled frame claims slot 0 all the same, and the 0.0
// put there makes it count as a level of silence once a later level is stored after it.
void store_no_level(WmaRun &run, int k, SampleCount &count) {
    if (k > 0) return;
    run.gains[0] = 0.0;
    count.mNumFrames = 0;
}

// The level of a decoded buffer, and where this pipeline stores it. A decode that gave audio
// but not one whole sample is silence, not a failure: it fills its slot with 0.0 and counts.
// The frame that spends the budget is the run's last, and its samples are not read: it takes
// no slot (the counter stays at the slot before it), and the level stored in that slot is
// overwritten with 0.0. That slot is the one the end leaves out, so the 0.0 never reaches the
// figure; it only keeps every slot up to the counter written.
void store_level(WmaRun &run, int k, bool budget_spent, SampleCount &count) {
    if (audb.b[0] / 2 <= 0) {
        run.gains[k] = 0.0;
        count.mNumFrames = k;
    } else if (budget_spent) {
        const int s = k > 0 ? k - 1 : 0;
        run.gains[s] = 0.0;
        count.mNumFrames = s;
    } else {
        run.gains[k] = measure_peak_level(audb);
        count.mNumFrames = k;
    }
}

// The decode of a sampled frame that would fill slot k, and where its level goes. A decoder
// failure is logged and sampling goes on. False on the length exception.
bool decode_sampled_frame(WmaRun &run, int k, bool budget_spent, SWMAD_STAT &stat_wma,
                          SampleCount &count) {
    run.framebuf.hand_previous(swmad_set_history, run.codecs.decoder.get());
    ++count.frame_countering;
    int ret = swmad_decode(run.codecs.decoder.get(), &bitb, &audb, &stat_wma);
    AMPLORA_LOGI("complete to call swmad_decode, &ret = %p, ret = %d, swmad = %d, "
                 "bitb.addr = %p, %d th\n",
                 static_cast<void *>(&ret), ret, handle_as_int(run.codecs.decoder.get()),
                 static_cast<void *>(bitb.addr), count.frame_countering);
    if (ret != 0 || stat_wma.read == 0) {
        log_decode_failure(kDecoderStatus, ret, kUnknownReturnCase);
        store_no_level(run, k, count);
        // The last sampled frame's outcome is the reason, should the end average nothing.
        count.stop = Reason::kDecoderFailure;
    } else if (stat_wma.fa == 0) {
        if (++count.fail_limiter > kRetryLimit) return false;
        store_no_level(run, k, count);
    } else {
        store_level(run, k, budget_spent, count);
        count.stop = Reason::kNoFrame;
    }
    return true;
}

// Why sampling ends before the decode of the frame that would fill slot k, if it does: all
// 100 slots are written (100, a count at last, averages every one of them), or there is no
// buffer to decode into (the k slots written so far are averaged).
bool ends_before_decode(int k, SampleCount &count) {
    if (k == kTotalFrames) {
        AMPLORA_LOGE("@ mNumFrames == TOTAL_FRAMES\n");
        count.mNumFrames = kTotalFrames;
        return true;
    }
    if (audb.a[0] == nullptr) {
        AMPLORA_LOGE("@ audb.a[0] is null.\n");
        count.mNumFrames = k;
        count.stop = Reason::kNoMemory;
        return true;
    }
    return false;
}

// Reads frames while the credited samples fit the budget and decodes every 12th. Only the
// cap, the budget, a missing decoded-audio buffer and the length exception end sampling.
// Returns false on the length exception.
bool sample_frames(WmaRun &run, int64_t budget, SampleCount &count) {
    SWMAD_STAT stat_wma{};
    unsigned int parsed_bytes = 0;
    SWMF_TIME start_wma = 0;
    SWMF_TIME end_wma = 0;
    int64_t outStreamSize = 0;
    int n = 0;
    while (outStreamSize < budget) {
        outStreamSize += kFrameCredit;
        const bool budget_spent = outStreamSize >= budget;
        // Only the end of the stream is reported; the frame counter advances in any case.
        const int read =
            swmfds_get_frm(run.codecs.trak.get(), run.framebuf.get(), run.framebuf.size(),
                           &parsed_bytes, &start_wma, &end_wma, nullptr);
        if (read == SWMFD_END_OF_FILE) AMPLORA_LOGE("@ end of file met\n");
        bitb.addr = run.framebuf.get();
        bitb.size = static_cast<int>(parsed_bytes);
        if (++n % kStride != 0) {
            // The run ends at a frame that is not sampled: the counter goes back one slot, so
            // that the level before the one the end leaves out drops out of the average too
            // (never below slot 0, as in store_no_level).
            if (budget_spent && count.mNumFrames > 0) --count.mNumFrames;
            // The frame before a sampled one completes its overlap, for a decoder that takes it.
            if ((n + 1) % kStride == 0) run.framebuf.keep_as_previous(read, parsed_bytes);
            continue;
        }
        const int k = count.mNumFrames + 1;  // the slot this frame would fill
        if (ends_before_decode(k, count)) return true;
        if (!decode_sampled_frame(run, k, budget_spent, stat_wma, count)) return false;
    }
    return true;
}

// Opens the demuxer, its stream 0 and the stream's description. kNone, or why the file is
// refused (after its message).
AnalysisResult open_stream(WmaRun &run, char *filename, SWMFD_INFO &info_wma,
                           SWMFDS_INFO_AUD &info_aud_wma) {
    if (!run.fal.init(filename)) {
        AMPLORA_LOGE("@ failed to create MFAL\n");
        return {0, Reason::kCannotOpen};
    }
    SWMFD_INIT_DSC init_dsc_wma_parser{};
    run.codecs.demux.adopt(swmfd_create(run.fal.get(), &init_dsc_wma_parser, &info_wma, nullptr));
    if (!run.codecs.demux) {
        AMPLORA_LOGE("@ failed to parse header\n");
        return run.fal.refusal();
    }
    AMPLORA_LOGI("Success to parse header\n");
    if (info_wma.strm_cnt <= 0) {
        AMPLORA_LOGE("@ info_wma.strm_cnt <= 0\n");
        return {0, Reason::kUnreadableStream};
    }
    run.codecs.trak.adopt(swmfds_open(run.codecs.demux.get(), 0, 0));
    if (!run.codecs.trak) {
        AMPLORA_LOGE("@ WMA no trak\n");
        return {0, Reason::kUnreadableStream};
    }
    const int ret = swmfds_get_info_aud(run.codecs.trak.get(), &info_aud_wma);
    if (ret != 0) {
        log_status(kAsfStatus, ret, kUnknownReturnCase);
        AMPLORA_LOGE("@ swmfds_get_info_aud fails\n");
        return {0, Reason::kUnreadableStream};
    }
    return {};
}

// Creates the decoder for the stream. kNone, or why it is not (after its message).
Reason create_decoder(WmaRun &run, const SWMFDS_INFO_AUD &info_aud_wma) {
    if (!passes_early_tag_check(info_aud_wma.fourcc)) return Reason::kUnsupportedCodec;
    SWMAD_INIT_DSC init_dsc_wma{};
    int version = 0;
    const Reason refused =
        configure_decoder(run.codecs.demux.get(), info_aud_wma, init_dsc_wma, version);
    if (refused != Reason::kNone) return refused;
    AMPLORA_LOGI("wma version: %d\n", version);
    run.codecs.decoder.adopt(swmad_create(&init_dsc_wma, nullptr));
    if (!run.codecs.decoder) {
        AMPLORA_LOGE("@ fail to create wma decoder.\n");
        return Reason::kNoDecoder;
    }
    AMPLORA_LOGI("wma decoder is successfully created.\n");
    return Reason::kNone;
}

}  // namespace

AnalysisResult run_wma_pipeline(char *filename) {
    WmaRun run;
    SWMFD_INFO info_wma{};
    SWMFDS_INFO_AUD info_aud_wma{};
    if (const AnalysisResult refused = open_stream(run, filename, info_wma, info_aud_wma);
        refused.reason != Reason::kNone) {
        return run.abandon(refused);
    }
    if (const Reason refused = create_decoder(run, info_aud_wma); refused != Reason::kNone) {
        return run.abandon(refused);
    }

    if (const AnalysisResult failed = run.acquire_frame_buffer_and_second_handle(
            info_aud_wma.max_frm_size, filename, ANDROID_LOG_INFO);
        failed.reason != Reason::kNone) {
        return run.abandon(failed);
    }

    mMaxFrames = kTotalFrames;
    SWMF_TIME startPt_wma = 0;
    SWMF_TIME keytime_wma = 0;
    log_if_failed(kAsfStatus,
                  swmfds_seek(run.codecs.trak.get(), &startPt_wma, &keytime_wma, nullptr));
    const int64_t budget = sample_budget(info_aud_wma.chans, info_aud_wma.hz, info_wma.duration);
    clear_bitstream_reserved_fields();
    if (!run.allocate_gains()) return run.abandon(Reason::kNoMemory);

    SampleCount count;
    if (!sample_frames(run, budget, count)) {
        AMPLORA_LOGE("@ exception Of Length in wma\n");
        return run.abandon(Reason::kDecodesWithoutAudio);
    }
    return run.finish(count, kWmaAverage);
}

}  // namespace amplora
