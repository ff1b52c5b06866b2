// The AAC (ADTS) demuxer over FFmpeg's "aac" input format, reaching the file only through the
// SCMN_MFAL table given to saacfd_create.
//
// FFmpeg hands out whole ADTS frames (header kept) but, without decoding the stream first, no
// timestamps, and its duration of an ADTS file is an estimate from the bit rate. So create walks
// every frame once: the frame count gives the exact duration (1024 samples per raw data block),
// the largest frame gives max_frm_size, and every 64th frame goes into a byte index for seeks.
// Times are counted in samples from the start of the stream.
#include <algorithm>
#include <vector>

#include "aac_sample_rates.h"
#include "codec/saacf.h"
#include "demux_common.h"
#include "demux_packets.h"
#include "mfal_avio.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace amplora::demux {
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

constexpr int kAdtsHeaderSize = 7;
constexpr int kSamplesPerBlock = 1024;
constexpr int kAdtsLargestFrame = 8191;  // 13-bit frame length
constexpr int kIndexStride = 64;         // frames between two points of the seek index
constexpr int kFramesBeforeDamage = 8;   // whole frames that must open the stream
// WAVE_FORMAT_MPEG_ADTS_AAC: the stream's format tag.
constexpr int kAdtsFormatTag = 0x1600;

struct AdtsHeader {
    int object_type = 0;     // audio object type: profile + 1 (2 for AAC-LC)
    int rate_index = 0;
    int channel_config = 0;
    int frame_length = 0;    // header included
    int blocks = 1;          // raw data blocks in the frame, 1024 samples each
    uint8_t fixed[2] = {};   // ID, layer, profile and sampling frequency: the same in every frame
};

bool parse_adts_header(const uint8_t *p, int size, AdtsHeader *h) {
    if (size < kAdtsHeaderSize) return false;
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;  // sync word, layer 0
    h->object_type = (p[2] >> 6) + 1;
    h->rate_index = (p[2] >> 2) & 0x0F;
    h->channel_config = ((p[2] & 0x01) << 2) | (p[3] >> 6);
    h->frame_length = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    h->blocks = (p[6] & 0x03) + 1;
    h->fixed[0] = p[1] & 0xFE;
    h->fixed[1] = p[2] & 0xFC;
    const int header_size = (p[1] & 0x01) != 0 ? kAdtsHeaderSize : kAdtsHeaderSize + 2;
    return h->rate_index < static_cast<int>(kAacSampleRates.size()) && h->frame_length >= header_size;
}

int channels_of(int channel_config) {
    // 0: the channels are set in the stream's own program config element, unknown here.
    return channel_config == 7 ? 8 : channel_config;
}

struct IndexPoint {
    int64_t pos;
    int64_t sample;
};

// What the walk over every frame found.
struct AdtsTotals {
    int64_t frames = 0;
    int64_t samples = 0;
    int64_t bytes = 0;
    int smallest = 0;
    int largest = 0;
};

class AdtsFrames final : public FrameSource {
public:
    bool init(AVFormatContext *format, int stream_index) {
        return packets_.init(format, stream_index);
    }

    Status peek(Frame *frame) override {
        const Status status = packets_.fill();
        if (status != Status::kOk) return status;
        const AVPacket &packet = packets_.packet();
        AdtsHeader header;
        if (!parse_adts_header(packet.data, packet.size, &header) ||
            header.frame_length != packet.size ||  // cut short at the end of the file
            (have_first_ && (header.fixed[0] != first_.fixed[0] || header.fixed[1] != first_.fixed[1]))) {
            packets_.drop();
            return Status::kInvalidData;
        }
        if (!have_first_) {
            first_ = header;
            have_first_ = true;
        }
        pending_samples_ = kSamplesPerBlock * header.blocks;
        frame->data = packet.data;
        frame->size = packet.size;
        frame->start = samples_to_time(next_sample_, sample_rate());
        frame->end = samples_to_time(next_sample_ + pending_samples_, sample_rate());
        frame->pos = packet.pos;
        return Status::kOk;
    }

    void consume() override {
        next_sample_ += pending_samples_;
        pending_samples_ = 0;
        packets_.drop();
    }

    Status rewind_to(int64_t time) override {
        if (index_.empty()) return Status::kEndOfStream;
        const int64_t target = time_to_samples(time, sample_rate());
        auto after = std::upper_bound(index_.begin(), index_.end(), target,
                                      [](int64_t sample, const IndexPoint &point) {
                                          return sample < point.sample;
                                      });
        const IndexPoint &point = after == index_.begin() ? index_.front() : *(after - 1);
        const int ret = av_seek_frame(packets_.format(), -1, point.pos, AVSEEK_FLAG_BYTE);
        packets_.reset();
        if (ret < 0) return status_from_averror(ret);
        next_sample_ = point.sample;
        pending_samples_ = 0;
        return Status::kOk;
    }

    // Reads every frame from the start, building the seek index, then goes back to the first.
    Status walk(AdtsTotals *totals) {
        for (;;) {
            Frame frame;
            const Status status = peek(&frame);
            if (status == Status::kInvalidData) {
                // Damage is passed over, but a stream starts with a frame and its first frames
                // follow one another without damage: bytes that only look like ADTS headers here
                // and there (the samples of a FLAC file can) are not an ADTS stream.
                if (totals->frames < kFramesBeforeDamage) return Status::kInvalidData;
                continue;
            }
            // The end, or a file cut inside a frame header (FFmpeg says EIO).
            if (status == Status::kEndOfStream || status == Status::kFileIo) break;
            if (status != Status::kOk) return status;
            if (totals->frames % kIndexStride == 0 && frame.pos >= 0)
                index_.push_back({frame.pos, next_sample_});
            totals->frames += 1;
            totals->samples += pending_samples_;
            totals->bytes += frame.size;
            totals->largest = std::max(totals->largest, frame.size);
            totals->smallest = totals->frames == 1 ? frame.size : std::min(totals->smallest, frame.size);
            consume();
        }
        if (totals->frames == 0) return Status::kInvalidData;
        return rewind_to(0);
    }

    const AdtsHeader &first_header() const { return first_; }
    int sample_rate() const { return kAacSampleRates[static_cast<size_t>(first_.rate_index)]; }

private:
    PacketSource packets_;
    bool have_first_ = false;
    AdtsHeader first_;
    int64_t next_sample_ = 0;
    int pending_samples_ = 0;
    std::vector<IndexPoint> index_;
};

class AacDemuxer {
public:
    Status open(SCMN_MFAL *table) {
        const OpenResult opened = input_.open(table, "aac");
        if (opened != OpenResult::kOk) return Status::kInvalidData;
        AVFormatContext *format = input_.format();
        if (format->nb_streams < 1 || format->streams[0]->codecpar->codec_id != AV_CODEC_ID_AAC)
            return Status::kUnsupported;
        if (!frames_.init(format, 0)) return Status::kNoMemory;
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

    // The AudioSpecificConfig is built from the first ADTS header (object type, sampling
    // frequency index, channel configuration): FFmpeg's ADTS input sets no extradata of its
    // own unless the stream is decoded first (avformat_find_stream_info), which is not done.
    void fill_config() {
        const AdtsHeader &first = frames_.first_header();
        config_ = {static_cast<uint8_t>((first.object_type << 3) | (first.rate_index >> 1)),
                   static_cast<uint8_t>(((first.rate_index & 1) << 7) | (first.channel_config << 3))};
    }

    MfalInput input_;
    AdtsFrames frames_;
    SAACFD_INFO info_{};
    std::vector<uint8_t> config_;
};

AacDemuxer *demuxer_of(SAACFD handle) { return static_cast<AacDemuxer *>(handle); }
FrameSource *frames_of(SAACFD handle) {
    return handle != nullptr ? &demuxer_of(handle)->frames() : nullptr;
}

}  // namespace
}  // namespace amplora::demux

namespace demux = amplora::demux;

extern "C" {

SAACFD saacfd_create(SCMN_MFAL *fal, SAACFD_INIT_DSC *, SAACFD_INFO *info, void *) {
    return demux::create_demuxer<demux::AacDemuxer>(fal, info);
}

int saacfd_get_fmt(SAACFD handle, unsigned char *buf, int buf_size, int *size) {
    if (handle == nullptr || size == nullptr || buf_size < 0 || (buf == nullptr && buf_size > 0))
        return SAACFD_ERR_INVALID_ARG;
    const std::vector<uint8_t> &config = demux::demuxer_of(handle)->config();
    const int length = static_cast<int>(config.size());
    std::copy_n(config.begin(), std::min(length, buf_size), buf);
    *size = length;
    return SAACFD_OK;
}

int saacfd_seek(SAACFD handle, SAACF_TIME *time, SAACF_TIME *keytime) {
    return demux::seek_call(demux::frames_of(handle), demux::kAacCodes, time, keytime);
}

int saacfd_get_frm(SAACFD handle, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SAACF_TIME *start, SAACF_TIME *end) {
    return demux::frame_read_call(demux::frames_of(handle), demux::kAacCodes, buf, buf_size,
                                  parsed_bytes, start, end);
}

void saacfd_delete(SAACFD handle) { delete demux::demuxer_of(handle); }

}  // extern "C"
