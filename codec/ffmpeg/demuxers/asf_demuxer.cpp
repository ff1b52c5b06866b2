// The ASF demuxer (WMA streams) over FFmpeg's "asf" input format, reaching the file only through
// the SCMN_MFAL table given to swmfd_create. Stream indexes count the audio streams of the file
// (index 0 is the first audio stream), and so does SWMFD_INFO.strm_cnt.
//
// Each stream handle opens the file once more through the same table (a table serves several
// handles at once, each with its own position), so that streams read and seek independently.
// swmfd_delete closes the file of any stream still open; such a handle then only answers
// SWMFD_ERR_UNEXPECTED_CALL until swmfds_close.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/swmf.h"
#include "demux_asf_header_check.h"
#include "demux_common.h"
#include "demux_mfal_avio.h"
#include "demux_packets.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace amplora::codec {
namespace {

constexpr StatusCodes kAsfCodes = {
    SWMFD_OK,
    SWMFD_END_OF_FILE,
    SWMFD_ERR_BUFFER_TOO_SMALL,
    SWMFD_ERR_INVALID_ARG,
    SWMFD_ERR_SYNTAX,
    SWMFD_ERR_FILE_IO,
    SWMFD_ERR_NOMEM,
    SWMFD_ERR_UNSUPPORTED,
    SWMFD_ERR_UNEXPECTED_CALL,
};

// A payload bound for a file whose header states neither a packet size nor a block alignment.
constexpr int kFallbackPayloadBound = 64 * 1024;

// No WMA stream codes its audio in fewer bytes per second than this (1 kbit/s; the codec's
// lowest rates are several times more).
constexpr int64_t kLeastBytesPerSecond = 125;

// The size of the file behind the input; -1 when the table cannot tell.
int64_t file_size_of(const AVFormatContext *format) { return avio_size(format->pb); }

int64_t claimed_duration(const AVFormatContext *format, const AVStream *stream) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return timestamp_to_time(stream->duration, stream->time_base);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return timestamp_to_time(format->duration, AV_TIME_BASE_Q);
    return 0;
}

// The header's duration, capped at twice what the file's bytes hold at the stream's byte rate
// (WMA versions 1 and 2 code at a constant rate, and the file holds more than the audio): a
// longer one is the header's claim, not the audio's, and callers sample by it.
int64_t stream_duration(const AVFormatContext *format, const AVStream *stream) {
    const int64_t duration = claimed_duration(format, stream);
    const int64_t file_size = file_size_of(format);
    if (file_size <= 0) return duration;
    const int64_t bytes_per_second = std::max(stream->codecpar->bit_rate / 8, kLeastBytesPerSecond);
    return std::min(duration, av_rescale(file_size, 2 * kTimeUnitsPerSecond, bytes_per_second));
}

// The largest payload of the stream: one media object, never more than a data packet (the
// header's fixed packet size) or one block of the codec, and never more than the file. The
// header's packet size is a claim (FFmpeg takes up to 2^32 - 1), and callers size buffers by it.
int payload_bound(const AVFormatContext *format, const AVCodecParameters *par) {
    int64_t bound = std::max<int64_t>(format->packet_size, par->block_align);
    if (bound <= 0) bound = kFallbackPayloadBound;
    const int64_t file_size = file_size_of(format);
    if (file_size > 0) bound = std::min(bound, file_size);
    return static_cast<int>(std::min<int64_t>(bound, INT_MAX));
}

void copy_tag(const AVDictionary *metadata, const char *key, char *out, size_t capacity) {
    std::memset(out, 0, capacity);
    const AVDictionaryEntry *entry = av_dict_get(metadata, key, nullptr, 0);
    if (entry != nullptr && entry->value != nullptr) std::strncpy(out, entry->value, capacity - 1);
}

class AsfFrames final : public FrameSource {
public:
    bool init(AVFormatContext *format, int stream_index) {
        time_base_ = format->streams[stream_index]->time_base;
        return packets_.init(format, stream_index);
    }

    Status peek(Frame *frame) override {
        const Status status = packets_.fill();
        if (status != Status::kOk) return status;
        const AVPacket &packet = packets_.packet();
        frame->data = packet.data;
        frame->size = packet.size;
        frame->start =
            packet.pts != AV_NOPTS_VALUE ? timestamp_to_time(packet.pts, time_base_) : last_end_;
        frame->end = frame->start +
                     (packet.duration > 0 ? timestamp_to_time(packet.duration, time_base_) : 0);
        frame->pos = packet.pos;
        pending_end_ = frame->end;
        return Status::kOk;
    }

    void consume() override {
        last_end_ = pending_end_;
        packets_.drop();
    }

    Status rewind_to(int64_t time) override {
        const int ret = av_seek_frame(packets_.format(), packets_.stream_index(),
                                      time_to_timestamp(time, time_base_), AVSEEK_FLAG_BACKWARD);
        packets_.reset();
        if (ret < 0) return Status::kUnsupported;
        last_end_ = time;
        return Status::kOk;
    }

private:
    PacketSource packets_;
    AVRational time_base_{1, 1000};
    int64_t last_end_ = 0;
    int64_t pending_end_ = 0;
};

class AsfStream;

class AsfFile {
public:
    ~AsfFile();

    Status open(SCMN_MFAL *table) {
        if (!asf_header_sizes_hold(table)) return Status::kInvalidData;
        if (input_.open(table, "asf") != OpenResult::kOk) return Status::kInvalidData;
        table_ = table;
        const AVFormatContext *format = input_.format();
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audio_.push_back(static_cast<int>(i));
        }
        info_ = SWMFD_INFO{};
        info_.strm_cnt = static_cast<int>(audio_.size());
        info_.seekable = (format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 ? 1 : 0;
        for (int index : audio_)
            info_.duration =
                std::max(info_.duration, stream_duration(format, format->streams[index]));
        return Status::kOk;
    }

    const SWMFD_INFO &info() const { return info_; }
    SCMN_MFAL *table() const { return table_; }

    // The format index of audio stream `index`, or -1.
    int stream_of(int index) const {
        return index >= 0 && index < static_cast<int>(audio_.size())
                   ? audio_[static_cast<size_t>(index)]
                   : -1;
    }
    const AVCodecParameters *codecpar(int index) const {
        const int stream = stream_of(index);
        return stream < 0 ? nullptr : input_.format()->streams[stream]->codecpar;
    }

    void attach(AsfStream *stream) { streams_.push_back(stream); }
    void detach(AsfStream *stream) {
        streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    }

private:
    MfalInput input_;
    SCMN_MFAL *table_ = nullptr;
    std::vector<int> audio_;
    SWMFD_INFO info_{};
    std::vector<AsfStream *> streams_;  // open stream handles
};

class AsfStream {
public:
    Status open(AsfFile *file, int index) {
        const int stream_index = file->stream_of(index);
        if (stream_index < 0) return Status::kInvalidArgument;
        if (input_.open(file->table(), "asf") != OpenResult::kOk) return Status::kFileIo;
        AVFormatContext *format = input_.format();
        if (static_cast<unsigned>(stream_index) >= format->nb_streams) return Status::kInvalidData;
        if (!frames_.init(format, stream_index)) return Status::kNoMemory;
        fill_info(format, format->streams[stream_index], index);
        file_ = file;
        file_->attach(this);
        return Status::kOk;
    }

    // The file is being deleted: nothing may be read through its table any more.
    void orphan() {
        input_.close();
        file_ = nullptr;
    }

    void close() {
        if (file_ != nullptr) file_->detach(this);
        file_ = nullptr;
    }

    bool usable() const { return file_ != nullptr; }
    const SWMFDS_INFO_AUD &info() const { return info_; }
    AsfFrames &frames() { return frames_; }

private:
    void fill_info(const AVFormatContext *format, const AVStream *stream, int index) {
        const AVCodecParameters *par = stream->codecpar;
        info_ = SWMFDS_INFO_AUD{};
        info_.index = index;
        info_.fourcc = static_cast<int>(par->codec_tag);
        info_.max_frm_size = payload_bound(format, par);
        info_.hz = par->sample_rate;
        info_.bits = par->bits_per_coded_sample;
        info_.chans = par->ch_layout.nb_channels;
        info_.avg_bytes_per_sec = static_cast<int>(par->bit_rate / 8);
        info_.blk_align = par->block_align;
        info_.duration = stream_duration(format, stream);
        info_.seekable = (format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 ? 1 : 0;
        copy_tag(stream->metadata, "language", info_.lang, sizeof(info_.lang));
        copy_tag(stream->metadata, "title", info_.strm_name, sizeof(info_.strm_name));
    }

    AsfFile *file_ = nullptr;
    MfalInput input_;
    AsfFrames frames_;
    SWMFDS_INFO_AUD info_{};
};

AsfFile::~AsfFile() {
    for (AsfStream *stream : streams_) stream->orphan();
}

AsfFile *file_of(SWMFD handle) { return static_cast<AsfFile *>(handle); }
AsfStream *stream_of(SWMFDS handle) { return static_cast<AsfStream *>(handle); }
FrameSource *frames_of(SWMFDS handle) {
    return handle != nullptr ? &stream_of(handle)->frames() : nullptr;
}

}  // namespace
}  // namespace amplora::codec

using namespace amplora::codec;

extern "C" {

SWMFD swmfd_create(SCMN_MFAL *fal, SWMFD_INIT_DSC *, SWMFD_INFO *info, void *) {
    return create_demuxer<AsfFile>(fal, info);
}

int swmfd_get_format(SWMFD handle, int index, unsigned char *buf, int *size) {
    if (handle == nullptr || size == nullptr) return SWMFD_ERR_INVALID_ARG;
    const AVCodecParameters *par = file_of(handle)->codecpar(index);
    if (par == nullptr) return SWMFD_ERR_INVALID_ARG;
    const int length = par->extradata != nullptr ? par->extradata_size : 0;
    if (buf == nullptr) {  // a size query
        *size = length;
        return SWMFD_OK;
    }
    if (*size < length) return SWMFD_ERR_BUFFER_TOO_SMALL;
    if (length > 0) std::memcpy(buf, par->extradata, static_cast<size_t>(length));
    *size = length;
    return SWMFD_OK;
}

void swmfd_delete(SWMFD handle) { delete file_of(handle); }

SWMFDS swmfds_open(SWMFD handle, int index, int) {
    if (handle == nullptr) return nullptr;
    return guarded<SWMFDS>(nullptr, [&]() -> SWMFDS {
        auto stream = std::make_unique<AsfStream>();
        if (stream->open(file_of(handle), index) != Status::kOk) return nullptr;
        return stream.release();
    });
}

int swmfds_get_info_aud(SWMFDS strm, SWMFDS_INFO_AUD *info) {
    if (strm == nullptr || info == nullptr) return SWMFD_ERR_INVALID_ARG;
    if (!stream_of(strm)->usable()) return SWMFD_ERR_UNEXPECTED_CALL;
    *info = stream_of(strm)->info();
    return SWMFD_OK;
}

int swmfds_seek(SWMFDS strm, SWMF_TIME *time, SWMF_TIME *keytime, void *) {
    if (strm != nullptr && !stream_of(strm)->usable()) return SWMFD_ERR_UNEXPECTED_CALL;
    return seek_call(frames_of(strm), kAsfCodes, time, keytime);
}

int swmfds_get_frm(SWMFDS strm, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SWMF_TIME *start, SWMF_TIME *end, void *) {
    if (strm != nullptr && !stream_of(strm)->usable()) {
        if (parsed_bytes != nullptr) *parsed_bytes = 0;
        return SWMFD_ERR_UNEXPECTED_CALL;
    }
    return frame_read_call(frames_of(strm), kAsfCodes, buf, buf_size, parsed_bytes, start, end);
}

void swmfds_close(SWMFDS strm) {
    if (strm == nullptr) return;
    stream_of(strm)->close();
    delete stream_of(strm);
}

}  // extern "C"
