// A C stdio stream read in large blocks. It gives exactly the bytes and positions that fread,
// a relative fseek and ftell on the stream itself would give (a read at the end gives what is
// left, a move past the end is allowed, a move before the start fails and leaves the position),
// while asking the system for one block at a time instead of stdio's small one, and copying
// small reads out of the block held.
//
// While it reads, the stream's own position is its business; sync_stream() puts the stream
// where the reads and moves have brought it, for a caller that goes on with stdio.
#ifndef AMPLORA_BLOCK_FILE_READER_H
#define AMPLORA_BLOCK_FILE_READER_H

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace amplora {

class BlockFileReader {
public:
    // A whole-song scan of a few megabytes costs a third less in 256 KiB blocks than in
    // 64 KiB ones: fewer system calls, and a buffer that the allocator keeps from call to call.
    static constexpr size_t kDefaultBlockBytes = 256 * 1024;

    // Reads `fp` from where it stands. Without memory for the block it reads through stdio
    // itself, with the same results.
    explicit BlockFileReader(std::FILE *fp, size_t block_bytes = kDefaultBlockBytes);

    // fread(dst, 1, count, stream).
    size_t read(unsigned char *dst, size_t count) {
        const long from = pos_ - block_start_;
        if (from >= 0 && static_cast<size_t>(from) + count <= held_) {
            std::memcpy(dst, block_.get() + from, count);
            pos_ += static_cast<long>(count);
            return count;
        }
        return read_through_blocks(dst, count);
    }

    // The next `count` bytes where they lie in the block, when it holds them all; else null.
    // Nothing moves; the bytes stay valid until the next read.
    const unsigned char *peek(size_t count) const {
        const long from = pos_ - block_start_;
        return from >= 0 && static_cast<size_t>(from) + count <= held_ ? block_.get() + from
                                                                       : nullptr;
    }

    // fseek(stream, distance, SEEK_CUR) == 0.
    bool move_by(long distance) {
        if (!block_) return std::fseek(fp_, distance, SEEK_CUR) == 0;
        // A position a long cannot hold (past 2 GiB where it has 32 bits) is one fseek refuses.
        if (distance < -pos_ || distance > LONG_MAX - pos_) return false;
        pos_ += distance;
        return true;
    }

    // ferror(stream): a block read failed (the mark stays, as stdio's does).
    bool failed() const { return std::ferror(fp_) != 0; }

    // ftell(stream).
    long tell() const { return block_ ? pos_ : std::ftell(fp_); }

    // Seeks the stream itself to tell(), clearing its end-of-file mark as any seek does.
    void sync_stream();

private:
    struct FreeBlock {
        void operator()(unsigned char *block) const { std::free(block); }
    };

    size_t read_through_blocks(unsigned char *dst, size_t count);
    // Reads a block that holds pos_ (from where the stream stands when that is close before);
    // false when nothing is there (the end of the file).
    bool fill_block();
    size_t aligned_read_size(long from) const;

    std::FILE *fp_;
    size_t block_bytes_;
    std::unique_ptr<unsigned char, FreeBlock> block_;
    long pos_ = 0;          // the position a stream read byte by byte would have
    long block_start_ = 0;  // file position of the block's first byte
    size_t held_ = 0;       // bytes of the file in the block
    long stream_pos_ = -1;  // where the stream itself stands, -1 when not known
    long end_ = -1;         // the end of the file, once a block read has met it
};

}  // namespace amplora

#endif
