#include "block_file_reader.h"

#include <algorithm>

namespace amplora {

BlockFileReader::BlockFileReader(std::FILE *fp, size_t block_bytes)
    : fp_(fp), block_bytes_(std::max<size_t>(block_bytes, 1)) {
    pos_ = std::ftell(fp_);
    // An unknown position leaves every read and move to stdio, which knows it.
    if (pos_ < 0) return;
    block_.reset(static_cast<unsigned char *>(std::malloc(block_bytes_)));
    stream_pos_ = pos_;
}

size_t BlockFileReader::read_through_blocks(unsigned char *dst, size_t count) {
    if (!block_) return std::fread(dst, 1, count, fp_);
    size_t done = 0;
    while (done < count) {
        const long from = pos_ - block_start_;
        if (from < 0 || static_cast<size_t>(from) >= held_) {
            if (!fill_block()) break;
            continue;
        }
        const size_t part = std::min(count - done, held_ - static_cast<size_t>(from));
        std::memcpy(dst + done, block_.get() + from, part);
        done += part;
        pos_ += static_cast<long>(part);
    }
    return done;
}

bool BlockFileReader::fill_block() {
    held_ = 0;
    block_start_ = pos_;
    if (end_ >= 0 && pos_ >= end_) return false;
    if (stream_pos_ != pos_) {
        if (std::fseek(fp_, pos_, SEEK_SET) != 0) {
            stream_pos_ = -1;
            return false;
        }
        stream_pos_ = pos_;
    }
    held_ = std::fread(block_.get(), 1, block_bytes_, fp_);
    stream_pos_ += static_cast<long>(held_);
    // Nothing lies at or after the end of a short block (an empty one read past the end of the
    // file marks a place beyond it, which holds just as well).
    if (held_ < block_bytes_) end_ = pos_ + static_cast<long>(held_);
    return held_ > 0;
}

void BlockFileReader::sync_stream() {
    const long target = tell();
    stream_pos_ = target >= 0 && std::fseek(fp_, target, SEEK_SET) == 0 ? target : -1;
}

}  // namespace amplora
