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

size_t BlockFileReader::aligned_read_size(long from) const {
    // stdio reads the file in pages of this size (its buffer). A read that ends on a page
    // boundary leaves its buffer empty, so that the next one goes straight through too, in one
    // system read instead of two.
    constexpr long kStdioPage = 4096;
    if (block_bytes_ < 2 * kStdioPage) return block_bytes_;
    // Taken apart so that a block near the end of a 32-bit long's range does not overflow it.
    const long block_end_in_page =
        (from % kStdioPage + static_cast<long>(block_bytes_ % kStdioPage)) % kStdioPage;
    return block_bytes_ - static_cast<size_t>(block_end_in_page);
}

bool BlockFileReader::fill_block() {
    held_ = 0;
    if (end_ >= 0 && pos_ >= end_) return false;
    // Reading on from where the stream stands needs no seek, and stdio hands such a read
    // straight through to one system read; a position within a block past there is reached
    // that way. A seek would cost a system call and make stdio split the next read.
    long from = pos_;
    if (stream_pos_ >= 0 && pos_ >= stream_pos_ &&
        pos_ - stream_pos_ < static_cast<long>(block_bytes_)) {
        from = stream_pos_;
    } else if (std::fseek(fp_, pos_, SEEK_SET) != 0) {
        stream_pos_ = -1;
        return false;
    }
    block_start_ = from;
    held_ = std::fread(block_.get(), 1, aligned_read_size(from), fp_);
    stream_pos_ = from + static_cast<long>(held_);
    // Nothing lies at or after the end of a short block.
    if (held_ < aligned_read_size(from)) end_ = stream_pos_;
    return held_ > 0;
}

void BlockFileReader::sync_stream() {
    const long target = tell();
    stream_pos_ = target >= 0 && std::fseek(fp_, target, SEEK_SET) == 0 ? target : -1;
}

}  // namespace amplora
