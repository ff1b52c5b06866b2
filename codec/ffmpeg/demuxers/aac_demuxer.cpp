// The AAC (ADTS) demuxer, reaching the file only through the SCMN_MFAL table given to
// saacfd_create. The frames are cut by their own headers (demux_adts_frames.h): an ADTS file
// carries no duration and no index, so create walks every frame header once, reading the file
// in large blocks, for the exact duration, max_frm_size and the seek index; the start of the
// file stays held for the frame reads that follow (demux_adts_held_bytes.h).
#include <algorithm>
#include <vector>

#include "aac_recent_frames.h"
#include "aac_stream_config.h"
#include "codec/saacf.h"
#include "demux_adts_frames.h"
#include "demux_adts_held_bytes.h"
#include "demux_common.h"
#include "demux_mfal_reader.h"

namespace amplora::codec {
namespace {

constexpr StatusCodes kAacCodes = {
    SAACFD_OK,
    SAACFD_END_OF_STREAM,
    SAACFD_ERR_INVALID_ARG,  // a frame larger than the caller's buffer: the buffer is the fault
    SAACFD_ERR_INVALID_ARG,
    SAACFD_ERR_INVALID_DATA,
    SAACFD_ERR_FILE_IO,
    SAACFD_ERR_NOMEM,
    SAACFD_ERR_UNSUPPORTED,
    SAACFD_ERR_UNEXPECTED,
};

constexpr int kAdtsLargestFrame = 8191;  // 13-bit frame length
// WAVE_FORMAT_MPEG_ADTS_AAC: the stream's format tag.
constexpr int kAdtsFormatTag = 0x1600;

int channels_of(int channel_config) {
    // 0: the channels are set in the stream's own program config element, unknown here.
    return channel_config == 7 ? 8 : channel_config;
}

class AacDemuxer {
public:
    Status open(SCMN_MFAL *table) {
        const Status opened = reader_.open(table);
        if (opened != Status::kOk) return opened;
        AdtsTotals totals;
        const Status walked = frames_.walk(&totals);
        if (walked != Status::kOk) return walked;
        fill_info(totals);
        fill_config();
        return Status::kOk;
    }

    const SAACFD_INFO &info() const { return info_; }
    const std::vector<uint8_t> &config() const { return config_; }
    AdtsFrames &frames() { return frames_; }
    RecentAacFrames &recent() { return recent_; }

private:
    void fill_info(const AdtsTotals &totals) {
        const AdtsHeader &first = frames_.first_header();
        const int rate = frames_.sample_rate();
        info_ = SAACFD_INFO{};
        info_.fourcc = kAdtsFormatTag;
        info_.fmt = first.object_type;
        info_.max_frm_size = totals.largest > 0 ? totals.largest : kAdtsLargestFrame;
        info_.hz = rate;
        info_.bits = 16;
        info_.chans = channels_of(first.channel_config);
        info_.seekable = 1;
        info_.avg_bytes_per_sec =
            totals.samples > 0 ? static_cast<int>(totals.bytes * rate / totals.samples) : 0;
        info_.vbr = totals.smallest != totals.largest ? 1 : 0;
        info_.duration = samples_to_time(totals.samples, rate);
        info_.mtag = nullptr;
    }

    // From the first ADTS header: its object type, sampling frequency and channel configuration.
    void fill_config() {
        const AdtsHeader &first = frames_.first_header();
        config_ = aac_audio_specific_config(first.object_type, frames_.sample_rate(),
                                            first.channel_config);
    }

    MfalReader reader_;  // before the frames, which read through it
    AdtsHeldBytes bytes_{reader_};
    AdtsFrames frames_{bytes_};
    SAACFD_INFO info_{};
    std::vector<uint8_t> config_;
    RecentAacFrames recent_;  // for the decoder of a stream with band replication
};

AacDemuxer *demuxer_of(SAACFD handle) { return static_cast<AacDemuxer *>(handle); }
FrameSource *frames_of(SAACFD handle) {
    return handle != nullptr ? &demuxer_of(handle)->frames() : nullptr;
}

}  // namespace
}  // namespace amplora::codec

using namespace amplora::codec;

extern "C" {

SAACFD saacfd_create(SCMN_MFAL *fal, SAACFD_INIT_DSC *, SAACFD_INFO *info, void *) {
    return create_demuxer<AacDemuxer>(fal, info);
}

int saacfd_get_fmt(SAACFD handle, unsigned char *buf, int buf_size, int *size) {
    if (handle == nullptr || size == nullptr || buf_size < 0 || (buf == nullptr && buf_size > 0))
        return SAACFD_ERR_INVALID_ARG;
    const std::vector<uint8_t> &config = demuxer_of(handle)->config();
    const int length = static_cast<int>(config.size());
    std::copy_n(config.begin(), std::min(length, buf_size), buf);
    *size = length;
    return SAACFD_OK;
}

int saacfd_seek(SAACFD handle, SAACF_TIME *time, SAACF_TIME *keytime) {
    if (handle != nullptr) demuxer_of(handle)->recent().restart();
    return seek_call(frames_of(handle), kAacCodes, time, keytime);
}

int saacfd_get_frm(SAACFD handle, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SAACF_TIME *start, SAACF_TIME *end) {
    const int status =
        frame_read_call(frames_of(handle), kAacCodes, buf, buf_size, parsed_bytes, start, end);
    if (status == SAACFD_OK) {
        guarded<int>(0, [&] {
            demuxer_of(handle)->recent().delivered({buf, *parsed_bytes});
            return 0;
        });
    }
    return status;
}

void saacfd_delete(SAACFD handle) { delete demuxer_of(handle); }

}  // extern "C"
