// Owning pointers for the FFmpeg objects of one demuxer input: the format context, and the
// custom I/O context that reads through the callback table, with its buffer.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_FFMPEG_OWNERS_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_FFMPEG_OWNERS_H

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace amplora::codec {

// An opened input: avformat_close_input, which leaves a custom I/O context alone.
struct InputClose {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
// A custom I/O context and the buffer it reads into (which FFmpeg may have replaced).
struct IoContextFree {
    void operator()(AVIOContext *io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;

}  // namespace amplora::codec

#endif
