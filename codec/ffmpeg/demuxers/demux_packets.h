// The packets of one stream of an FFmpeg input, read one at a time and held until consumed:
// what the ASF frame source is built on.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_PACKETS_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_PACKETS_H

#include <cstdint>

#include "demux_common.h"
#include "support/ffmpeg_owners.h"

struct AVFormatContext;

namespace amplora::codec {

class PacketSource {
public:
    PacketSource() = default;
    PacketSource(const PacketSource &) = delete;
    PacketSource &operator=(const PacketSource &) = delete;

    // False when the packet cannot be allocated.
    bool init(AVFormatContext *format, int stream_index);

    // Reads until a packet of the stream is held (at once when one is). The end of the input is
    // remembered: later calls give kEndOfStream without reading, until reset(). So is a failure
    // that repeats where the input stands, so that no caller's loop can run for ever.
    Status fill();
    // The packet held after fill() gave kOk.
    const AVPacket &packet() const { return *packet_; }
    void drop();
    // After the input has been moved: nothing held, the end forgotten.
    void reset();

    AVFormatContext *format() const { return format_; }
    int stream_index() const { return stream_index_; }

private:
    AVFormatContext *format_ = nullptr;
    int stream_index_ = -1;
    support::PacketPtr packet_;
    bool held_ = false;
    bool ended_ = false;
    int64_t last_failure_pos_ = -1;
};

}  // namespace amplora::codec

#endif
