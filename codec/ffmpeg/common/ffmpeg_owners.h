// Owning pointers for the FFmpeg objects of one decode: the codec context, the packet, its
// data buffer and the frame, each freed by its own FFmpeg call. The demuxers' input and its
// custom I/O context are in demuxers/demux_ffmpeg_owners.h.
#ifndef AMPLORA_CODEC_FFMPEG_OWNERS_H
#define AMPLORA_CODEC_FFMPEG_OWNERS_H

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace amplora::codec {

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

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

}  // namespace amplora::codec

#endif
