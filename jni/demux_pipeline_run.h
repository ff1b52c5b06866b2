// What the AAC, FLAC and WMA pipelines share: the resources of one run besides the codec
// handles, their set-up steps, and the two ways a run ends with its releases in order.
#ifndef AMPLORA_DEMUX_PIPELINE_RUN_H
#define AMPLORA_DEMUX_PIPELINE_RUN_H

#include <cstdio>
#include <span>

#include "amplora_log.h"
#include "codec/scmn_mfal.h"
#include "media_buffers.h"
#include "peak_level.h"
#include "status_messages.h"
#include "traced_release.h"

namespace amplora {

// Decode calls without audio that a run tolerates; one more ends it with 0.
inline constexpr int kRetryLimit = 5000;

inline constexpr const char *kUnknownReturnCase = AMPLORA_PREFIX "@ Unknown return case\n";

// The callback table of one run and its file-name holder, freed without a log line.
class MfalTable {
public:
    MfalTable() = default;
    MfalTable(const MfalTable &) = delete;
    MfalTable &operator=(const MfalTable &) = delete;
    ~MfalTable() { release(); }

    // False when the table cannot be set up for `filename`; the caller logs why.
    bool init(char *filename);
    SCMN_MFAL *get() { return &table_; }
    // Only after the demuxer reading through the table has been deleted.
    void release();

private:
    SCMN_MFAL table_{};
    bool held_ = false;
};

// The one buffer into which the demuxer delivers each frame, logged as "framebuf".
class FrameBuffer : public TracedOwner<unsigned char *> {
public:
    FrameBuffer();
    // Room for four of the demuxer's largest frames; false when that size cannot be
    // allocated (or is not a positive int, the type the demuxer takes it as).
    bool allocate(int max_frm_size);
    int size() const { return size_; }

private:
    int size_ = 0;
};

// The second opening of the song, kept at its end for the whole run; logged as "fp".
class SecondHandle : public TracedOwner<std::FILE *> {
public:
    SecondHandle();
    // Opens `filename` for reading and moves to its end. On failure logs "@ fail to open file"
    // at `fail_priority` (the pipelines differ) and returns false.
    bool open(const char *filename, int fail_priority);
};

// The slot counter and the two counts of the count line.
struct SampleCount {
    int mNumFrames = -1;
    int frame_countering = 0;
    int fail_limiter = 0;
};

// Logs the line of a failed demuxer call; a demuxer status never ends a run.
inline void log_if_failed(std::span<const StatusLine> table, int ret) {
    if (ret != 0) log_status(table, ret, kUnknownReturnCase);
}

// Logs a decode call that failed or consumed nothing, with the decoder's status line.
void log_decode_failure(std::span<const StatusLine> decoder_table, int ret);

// bitb fields every demuxer-based pipeline clears before it decodes.
void clear_bitstream_reserved_fields();

// The handle printed as an integer in the decode trace line.
int handle_as_int(const void *handle);

// One run. Codecs holds the pipeline's codec handles; its release() frees those held, in the
// pipeline's order. The table comes first so that it outlives the demuxer in any case.
template <typename Codecs>
struct DemuxRun {
    MfalTable fal;
    Codecs codecs;
    FrameBuffer framebuf;
    SecondHandle fp;
    FrameGains gains;

    // Allocates the gains array for mMaxFrames levels, with its log lines.
    bool allocate_gains() {
        const bool allocated = gains.allocate(mMaxFrames);
        AMPLORA_LOGI("complete malloc process...\n");
        if (!allocated) AMPLORA_LOGE("@ mFrameGains is not memory allocated.\n");
        return allocated;
    }

    // A failed set-up or the length exception: releases what is held, in this order, and the
    // run gives 0.
    int abandon() {
        codecs.release();
        framebuf.release();
        gains.release();
        fp.release();
        fal.release();
        return 0;
    }

    // The end of sampling: the second handle first, then (after the count lines) the codec
    // handles, the frame buffer and the table; the gains go with the average.
    int finish(const SampleCount &count, const FormatAverage &format) {
        fp.release();
        record_final_count(count.mNumFrames, count.frame_countering, count.fail_limiter);
        codecs.release();
        framebuf.release();
        fal.release();
        return finish_average(gains, format);
    }
};

}  // namespace amplora

#endif
