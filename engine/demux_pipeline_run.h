// What the AAC, FLAC and WMA pipelines share: the resources of one run besides the codec
// handles, their set-up steps, the decode of a sampled frame where a decoder failure ends
// sampling, and the two ways a run ends with its releases in order.
#ifndef AMPLORA_DEMUX_PIPELINE_RUN_H
#define AMPLORA_DEMUX_PIPELINE_RUN_H

#include <cstdio>
#include <memory>
#include <span>

#include "amplora_log.h"
#include "analysis_result.h"
#include "codec/scmn_mfal.h"
#include "media_buffers.h"
#include "peak_level.h"
#include "pipeline_common.h"
#include "status_messages.h"
#include "traced_release.h"

namespace amplora {

inline constexpr const char *kUnknownReturnCase = AMPLORA_PREFIX "@ Unknown return case\n";

// The callback table of one run and its file-name holder, freed without a log line.
class MfalTable {
public:
    MfalTable() = default;
    MfalTable(const MfalTable &) = delete;
    MfalTable &operator=(const MfalTable &) = delete;
    ~MfalTable() { free_holder(); }

    // False when the table cannot be set up for `filename`; the caller logs why.
    bool init(char *filename);
    // Why a demuxer could not be created through the table: the file could not be opened, or
    // it was opened and refused.
    AnalysisResult refusal() const;
    SCMN_MFAL *get() { return &table_; }
    // Only after the demuxer reading through the table has been deleted.
    void free_holder();

private:
    SCMN_MFAL table_{};
    bool held_ = false;
};

// The one buffer into which the demuxer delivers each frame, logged as "framebuf", and beside
// it a copy of the frame read just before a sampled one, for a decoder that takes it
// (codec/decoder_history.h).
class FrameBuffer : public TracedOwner<unsigned char *> {
public:
    FrameBuffer();
    // Room for four of the demuxer's largest frames; false when that size cannot be
    // allocated (or is not a positive int, the type the demuxer takes it as). The copy gets as
    // much room; without it the decoder is simply handed no frame before.
    bool allocate(int max_frm_size);
    int size() const { return size_; }

    // Copies the frame just delivered (`bytes` of it) as the one before the next frame; a
    // failed read keeps no copy.
    void keep_as_previous(int status, unsigned int bytes);
    // Hands the copy, if any, to the decoder of the next decode call through `set_history`
    // when the codec library has it, and forgets it.
    template <typename Decoder>
    void hand_previous(int (*set_history)(Decoder, const unsigned char *, int), Decoder decoder) {
        if (set_history != nullptr && previous_size_ > 0)
            set_history(decoder, previous_.get(), previous_size_);
        previous_size_ = 0;
    }

private:
    struct FreeBlock {
        void operator()(unsigned char *block) const;
    };
    std::unique_ptr<unsigned char[], FreeBlock> previous_;
    int size_ = 0;
    int previous_size_ = 0;
};

// The second opening of the song, kept at its end for the whole run; logged as "fp".
class SecondHandle : public TracedOwner<std::FILE *> {
public:
    SecondHandle();
    // Opens `filename` for reading and moves to its end. On failure logs "@ fail to open file"
    // at `fail_priority` (the pipelines differ) and returns false.
    bool open(const char *filename, int fail_priority);
    // errno of a failed open.
    int open_error() const { return open_error_; }

private:
    int open_error_ = 0;
};

// The slot counter and the two counts of the count line.
struct SampleCount {
    int mNumFrames = -1;
    int frame_countering = 0;
    int fail_limiter = 0;
    Reason stop = Reason::kNoFrame;  // why sampling ended, should nothing be averaged
};

// Logs the line of a failed demuxer call; a demuxer status never ends a run.
inline void log_if_failed(std::span<const StatusLine> table, int ret) {
    if (ret != 0) log_status(table, ret, kUnknownReturnCase);
}

// bitb fields every demuxer-based pipeline clears before it decodes.
void clear_bitstream_reserved_fields();

// One run. Codecs holds the pipeline's codec handles; its close_traced() frees those held, in the
// pipeline's order. The table comes first so that it outlives the demuxer in any case.
template <typename Codecs> struct DemuxRun {
    MfalTable fal;
    Codecs codecs;
    FrameBuffer framebuf;
    SecondHandle fp;
    FrameGains gains;

    // The frame buffer for `max_frm_size` and then the second handle; kNone, or (after the
    // failure's line) why either cannot be had. `open_fail_priority` is the pipeline's own.
    AnalysisResult acquire_frame_buffer_and_second_handle(int max_frm_size, const char *filename,
                                                          int open_fail_priority) {
        if (!framebuf.allocate(max_frm_size)) {
            AMPLORA_LOGE("@ cannot allocate input buffer\n");
            return {0, Reason::kNoMemory};
        }
        if (!fp.open(filename, open_fail_priority))
            return {0, Reason::kCannotOpen, fp.open_error()};
        return {};
    }

    // Allocates the gains array for mMaxFrames levels, with its log lines.
    bool allocate_gains() { return allocate_run_gains(gains); }

    // A failed set-up or the length exception: releases what is held, in this order, and the
    // run gives 0 for `why`.
    AnalysisResult abandon(AnalysisResult why) {
        codecs.close_traced();
        framebuf.close_traced();
        gains.close_traced();
        fp.close_traced();
        fal.free_holder();
        return {0, why.reason, why.open_error};
    }
    AnalysisResult abandon(Reason why) { return abandon(AnalysisResult{0, why}); }

    // The end of sampling: the second handle first, then (after the count lines) the codec
    // handles, the frame buffer and the table; the gains go with the average.
    AnalysisResult finish(const SampleCount &count, const FormatAverage &format) {
        fp.close_traced();
        record_final_count(count.mNumFrames, count.frame_countering, count.fail_limiter);
        codecs.close_traced();
        framebuf.close_traced();
        fal.free_holder();
        return finish_average(gains, format, count.stop);
    }
};

// Where sampling goes after a sampled frame in the AAC and FLAC pipelines.
enum class AfterSample { kGoOn, kEnd, kLengthException };

// The lines of such a pipeline's decoder.
struct StoppingDecoderLines {
    // printf format of the call line with the address of ret, ret, the handle, bitb.addr and
    // frame_countering: AMPLORA_PREFIX "complete to call saacd_decode, &ret = %p, ..."
    const char *call;
    std::span<const StatusLine> status;
    const char *rate_mismatch;  // AMPLORA_PREFIX "@ samplingrate != info_aac.hz\n"
};

// The sampled frame in bitb of a pipeline whose first decoder failure, missing decoded-audio
// buffer or sample-rate change ends sampling; count.mNumFrames is already the frame's slot.
// A frame without audio stores 0.0 until the retry limit is passed; a decoded frame stores
// its level, or 0.0 when it is not `measured`.
template <typename Codecs, typename Decoder, typename Stat>
AfterSample decode_sampled_frame(DemuxRun<Codecs> &run,
                                 int (*decode)(Decoder, SCMN_BITB *, SCMN_AUDB *, Stat *),
                                 Stat &stat, int stream_hz, const StoppingDecoderLines &lines,
                                 bool measured, SampleCount &count) {
    if (audb.a[0] == nullptr) {
        AMPLORA_LOGE("@ audb.a[0] is null.\n");
        count.stop = Reason::kNoMemory;
        return AfterSample::kEnd;
    }
    ++count.frame_countering;
    const Decoder decoder = run.codecs.decoder.get();
    int ret = decode(decoder, &bitb, &audb, &stat);
    __android_log_print(ANDROID_LOG_INFO, AMPLORA_TAG, lines.call, static_cast<void *>(&ret), ret,
                        handle_as_int(decoder), static_cast<void *>(bitb.addr),
                        count.frame_countering);
    if (ret != 0 || stat.read == 0) {
        log_decode_failure(lines.status, ret, kUnknownReturnCase);
        count.stop = Reason::kDecoderFailure;
        return AfterSample::kEnd;
    }
    if (stat.fa == 0) {
        if (++count.fail_limiter > kRetryLimit) return AfterSample::kLengthException;
        run.gains[count.mNumFrames] = 0.0;
        return AfterSample::kGoOn;
    }
    const int samplingrate = stat.hz;
    if (samplingrate != stream_hz) {
        __android_log_print(ANDROID_LOG_ERROR, AMPLORA_TAG, "%s", lines.rate_mismatch);
        count.stop = Reason::kSampleRateChange;
        return AfterSample::kEnd;
    }
    run.gains[count.mNumFrames] = measured ? measure_peak_level(audb) : 0.0;
    return AfterSample::kGoOn;
}

}  // namespace amplora

#endif
