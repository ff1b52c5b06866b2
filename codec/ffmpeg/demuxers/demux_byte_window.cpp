#include "demux_byte_window.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
}

namespace amplora::codec {
namespace {
// A jump reads about one small frame; a run of reads doubles up to the largest read.
constexpr size_t kJumpRead = 4 * 1024;
constexpr size_t kLargestRead = 64 * 1024;
}  // namespace

void ByteWindow::reset(AVIOContext *io) {
    // From here on the window alone reads the input, and FFmpeg's buffer would only widen reads.
    io->direct = 1;
    io_ = io;
    begin_ = end_ = 0;
    start_ = 0;
    io_pos_ = -1;
    eof_pos_ = -1;
    run_read_ = kJumpRead;
}

Status ByteWindow::view(int64_t pos, size_t count, const uint8_t **data, size_t *available) {
    if (pos < start_ || pos > start_ + static_cast<int64_t>(size())) {
        begin_ = end_ = 0;
        start_ = pos;
    } else {
        begin_ += static_cast<size_t>(pos - start_);
        start_ = pos;
    }
    if (size() < count) {
        const Status status = read_more(count);
        if (status != Status::kOk) return status;
    }
    *data = buffer_.get() + begin_;
    *available = size();
    return Status::kOk;
}

void ByteWindow::make_room(size_t count) {
    if (capacity_ - begin_ >= count) return;
    const size_t held = size();
    if (capacity_ >= count && held <= capacity_ / 2) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, held);
    } else {
        const size_t capacity = std::max(count, 2 * capacity_);
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (held > 0) std::memcpy(bigger.get(), buffer_.get() + begin_, held);
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }
    begin_ = 0;
    end_ = held;
}

Status ByteWindow::read_more(size_t count) {
    while (size() < count) {
        const int64_t read_pos = start_ + static_cast<int64_t>(size());
        if (eof_pos_ >= 0 && read_pos >= eof_pos_) break;
        if (io_pos_ != read_pos) {
            if (avio_seek(io_, read_pos, SEEK_SET) < 0) {
                io_pos_ = -1;
                return Status::kFileIo;
            }
            io_pos_ = read_pos;
            run_read_ = kJumpRead;
        }
        const size_t want = std::max(count - size(), run_read_);
        make_room(size() + want);
        const int got = avio_read(io_, buffer_.get() + end_, static_cast<int>(want));
        if (got <= 0) {  // the end of the file (the table does not tell a failure from it)
            eof_pos_ = read_pos;
            break;
        }
        end_ += static_cast<size_t>(got);
        io_pos_ += got;
        run_read_ = std::min(2 * run_read_, kLargestRead);
    }
    return Status::kOk;
}

}  // namespace amplora::codec
