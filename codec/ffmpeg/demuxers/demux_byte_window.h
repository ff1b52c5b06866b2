// The bytes of an FFmpeg input around one place, read on demand. Reads after a jump are small (a
// seek probes a few headers); reads that go on where the last one ended grow, so that walking
// the file costs few calls. The input must be in direct mode (every read and seek goes to its
// callbacks), so that no read is widened by FFmpeg's own buffer; reset puts it there.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_BYTE_WINDOW_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_BYTE_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "demux_common.h"

struct AVIOContext;

namespace amplora::codec {

class ByteWindow {
public:
    void reset(AVIOContext *io);

    // Makes the bytes [pos, pos + count) available: *data points at pos and *available counts
    // the bytes held from there: fewer than count only at the end of the file, possibly more.
    // The bytes stay valid until the next call. Bytes before pos are dropped.
    Status view(int64_t pos, size_t count, const uint8_t **data, size_t *available);

private:
    size_t size() const { return end_ - begin_; }
    // Room for `count` bytes after begin_, keeping the bytes held.
    void make_room(size_t count);
    Status read_more(size_t count);

    AVIOContext *io_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    // buffer_[begin_, end_) holds the file's bytes from start_ on.
    size_t begin_ = 0;
    size_t end_ = 0;
    int64_t start_ = 0;
    int64_t io_pos_ = -1;   // where the input stands
    int64_t eof_pos_ = -1;  // the end of the file, once a read has met it
    size_t run_read_ = 0;   // the size of the next read that goes on from the last one
};

}  // namespace amplora::codec

#endif
