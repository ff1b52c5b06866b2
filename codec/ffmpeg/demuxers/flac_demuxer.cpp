// The FLAC demuxer: FFmpeg's "flac" input format reads the metadata blocks (STREAMINFO comes as
// the stream's extradata) through the SCMN_MFAL table given to sflacfd_create; the frames are cut
// from the same input by FlacFrames (demux_flac_frames.h says why).
#include <algorithm>

#include "codec/sflacf.h"
#include "demux_common.h"
#include "demux_flac_frames.h"
#include "demux_mfal_avio.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace amplora::codec {
namespace {

constexpr StatusCodes kFlacCodes = {
    SFLACFD_OK,
    SFLACFD_END_OF_STREAM,
    SFLACFD_ERR_FRAME_TOO_LARGE,
    SFLACFD_ERR_INVALID_ARG,
    SFLACFD_ERR_INVALID_BITSTREAM,
    SFLACFD_ERR_FILE_IO,
    SFLACFD_ERR_NOMEM,
    SFLACFD_ERR_UNKNOWN,
    SFLACFD_ERR_UNKNOWN,
};

constexpr int kFlacFormatTag = 0xF1AC;  // WAVE_FORMAT_FLAC

class FlacDemuxer {
public:
    Status open(SCMN_MFAL *table) {
        if (input_.open(table, "flac") != OpenResult::kOk) return Status::kInvalidData;
        AVFormatContext *format = input_.format();
        if (format->nb_streams < 1) return Status::kInvalidData;
        const AVCodecParameters *codecpar = format->streams[0]->codecpar;
        if (codecpar->codec_id != AV_CODEC_ID_FLAC ||
            !FlacStreamInfo::parse(codecpar->extradata, codecpar->extradata_size, &stream_info_))
            return Status::kInvalidData;
        std::copy_n(codecpar->extradata, kFlacStreamInfoSize, stream_info_bytes_);

        // The demuxer has read the metadata blocks and stands at the first frame, or past the end
        // of the file when a block claims more bytes than the file has: then no frame follows.
        const int64_t file_size = avio_size(format->pb);
        int64_t first_frame = avio_tell(format->pb);
        if (file_size > 0) first_frame = std::min(first_frame, file_size);
        frames_.init(format->pb, first_frame, file_size, stream_info_);
        int64_t total = stream_info_.total_samples;
        if (total == 0) total = frames_.find_end_sample();
        fill_info(total, file_size > first_frame ? file_size - first_frame : 0);
        return Status::kOk;
    }

    const SFLACFD_INFO &info() const { return info_; }
    const uint8_t *stream_info_bytes() const { return stream_info_bytes_; }
    FlacFrames &frames() { return frames_; }

private:
    void fill_info(int64_t total_samples, int64_t audio_bytes) {
        const FlacStreamInfo &si = stream_info_;
        info_ = SFLACFD_INFO{};
        info_.fourcc = kFlacFormatTag;
        // STREAMINFO's bound when it states one, but never more than the verbatim coding of its
        // largest block (no encoder writes a larger frame) nor than the audio bytes of the file:
        // the caller sizes its frame buffer by it.
        const int worst_case = flac_worst_case_frame_size(si.max_block_size, si.channels, si.bits);
        int64_t bound =
            si.max_frame_size > 0 ? std::min(si.max_frame_size, worst_case) : worst_case;
        if (audio_bytes > 0) bound = std::min(bound, audio_bytes);
        info_.max_frm_size = static_cast<int>(bound);
        info_.hz = si.sample_rate;
        info_.bits = si.bits;
        info_.chans = si.channels;
        info_.seekable = 1;
        info_.avg_bytes_per_sec =
            total_samples > 0 ? static_cast<int>(audio_bytes * si.sample_rate / total_samples) : 0;
        info_.samples = total_samples;
        info_.min_blk_size = si.min_block_size;
        info_.max_blk_size = si.max_block_size;
        info_.min_frm_size = si.min_frame_size;
        info_.duration = samples_to_time(total_samples, si.sample_rate);
        info_.mtag = nullptr;
    }

    MfalInput input_;
    FlacStreamInfo stream_info_;
    uint8_t stream_info_bytes_[kFlacStreamInfoSize] = {};
    FlacFrames frames_;
    SFLACFD_INFO info_{};
};

FlacDemuxer *demuxer_of(SFLACFD handle) { return static_cast<FlacDemuxer *>(handle); }
FrameSource *frames_of(SFLACFD handle) {
    return handle != nullptr ? &demuxer_of(handle)->frames() : nullptr;
}

}  // namespace
}  // namespace amplora::codec

using namespace amplora::codec;

extern "C" {

SFLACFD sflacfd_create(SCMN_MFAL *fal, SFLACFD_INIT_DSC *, SFLACFD_INFO *info, void *) {
    return create_demuxer<FlacDemuxer>(fal, info);
}

// With buf null, *size receives the length of STREAMINFO (34). Otherwise *size is the capacity
// of buf on entry and the length on return; a smaller buffer gets SFLACFD_ERR_INVALID_ARG and
// nothing is written.
int sflacfd_get_fmt(SFLACFD handle, unsigned char *buf, int *size) {
    if (handle == nullptr || size == nullptr) return SFLACFD_ERR_INVALID_ARG;
    if (buf != nullptr) {
        if (*size < kFlacStreamInfoSize) return SFLACFD_ERR_INVALID_ARG;
        std::copy_n(demuxer_of(handle)->stream_info_bytes(), kFlacStreamInfoSize, buf);
    }
    *size = kFlacStreamInfoSize;
    return SFLACFD_OK;
}

int sflacfd_seek(SFLACFD handle, SFLACF_TIME *time, SFLACF_TIME *keytime) {
    return seek_call(frames_of(handle), kFlacCodes, time, keytime);
}

int sflacfd_get_frm(SFLACFD handle, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                    SFLACF_TIME *start, SFLACF_TIME *end) {
    return frame_read_call(frames_of(handle), kFlacCodes, buf, buf_size, parsed_bytes, start, end);
}

void sflacfd_delete(SFLACFD handle) { delete demuxer_of(handle); }

}  // extern "C"
