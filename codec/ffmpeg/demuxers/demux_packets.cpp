/*
 * Walks an input's packets and keeps one of the chosen stream until its consumer is done with it.
 * fill() reads past other packets, drop() releases the held one so that the next fill() reads
 * again, and reset() also clears the memory of ends and failures after a seek. One AVPacket is
 * reused throughout, and held_ tells whether it carries data.
 */
#include "demux_packets.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace amplora::codec {

// May be called again for another input: the packet is reused, and reset() drops what it still
// held. The format context is only borrowed.
bool PacketSource::init(AVFormatContext *format, int stream_index) {
    format_ = format;
    stream_index_ = stream_index;
    if (!packet_) packet_.reset(av_packet_alloc());
    reset();
    return static_cast<bool>(packet_);
}

Status PacketSource::fill() {
    if (held_) return Status::kOk;
    if (ended_) return Status::kEndOfStream;
    for (;;) {
        const int ret = av_read_frame(format_, packet_.get());
        if (ret < 0) {
            const Status status = status_from_averror(ret);
            const int64_t pos = avio_tell(format_->pb);
            // The first failure at a position is reported and may be retried. If reading fails at
            // 5000 and then at 5000 again, the second call still returns its own status but sets
            // ended_, and the third gives kEndOfStream.
            if (status == Status::kEndOfStream || pos == last_failure_pos_) ended_ = true;
            last_failure_pos_ = pos;
            return status;
        }
        if (packet_->stream_index == stream_index_ && packet_->size > 0) break;
        // Packets of other streams and empty ones are released before the next read, which would
        // otherwise overwrite the reference and leak its data.
        av_packet_unref(packet_.get());
    }
    held_ = true;
    return Status::kOk;
}

void PacketSource::drop() {
    if (held_) av_packet_unref(packet_.get());
    held_ = false;
}

void PacketSource::reset() {
    drop();
    ended_ = false;
    last_failure_pos_ = -1;
}

}  // namespace amplora::codec
