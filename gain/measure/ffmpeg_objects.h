// Owning handles for the FFmpeg and libebur128 objects the measurement uses: each is released by
// the call its library pairs with its allocation, on every path out.
#ifndef AMPLORA_GAIN_MEASURE_FFMPEG_OBJECTS_H
#define AMPLORA_GAIN_MEASURE_FFMPEG_OBJECTS_H

#include <memory>

#include "loudness_state_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace amplora_gain {

struct FormatContextCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext *context) const { swr_free(&context); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// A packet's reference to its data, dropped when the scope ends however it ends.
class PacketUnref {
public:
    explicit PacketUnref(AVPacket *packet) : packet_(packet) {}
    PacketUnref(const PacketUnref &) = delete;
    PacketUnref &operator=(const PacketUnref &) = delete;
    ~PacketUnref() { av_packet_unref(packet_); }

private:
    AVPacket *packet_;
};

}  // namespace amplora_gain

#endif
