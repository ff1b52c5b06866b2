// Owning pointers for the FFmpeg objects that the codec library and the gain measurement
// allocate, each freed by the call FFmpeg pairs with its allocation, on every path out. Only
// code that links FFmpeg includes this.
#ifndef AMPLORA_SUPPORT_FFMPEG_OWNERS_H
#define AMPLORA_SUPPORT_FFMPEG_OWNERS_H

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace amplora::support {

// An opened input. avformat_close_input leaves a custom I/O context alone: that has an owner
// of its own (IoContextFree).
struct FormatContextClose {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
// A custom I/O context and the buffer it reads into (which FFmpeg may have replaced).
struct IoContextFree {
    void operator()(AVIOContext *io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct BufferUnref {
    void operator()(AVBufferRef *b) const { av_buffer_unref(&b); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ResamplerFree {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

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

}  // namespace amplora::support

#endif
