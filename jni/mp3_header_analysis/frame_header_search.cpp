#include "frame_header_search.h"

#include <cstring>

namespace amplora {

FrameHeaderSearch::FrameHeaderSearch(std::FILE *fp, int size_value, int start)
    : fp_(fp), limit_(size_value - kHeaderWindow - start) {}

void FrameHeaderSearch::drop(int count) {
    std::memmove(buffer_, buffer_ + count, static_cast<size_t>(kHeaderWindow - count));
    offset_ = kHeaderWindow - count;
    pos_ += count;
}

bool FrameHeaderSearch::find_next() {
    while (pos_ < limit_) {
        // A short read is not detected: within the limit every read lies inside the file. A
        // stream that cannot be read at all (a directory, whose end a 32-bit process is told
        // lies at 2^31 - 1) would otherwise be walked up to the limit, one empty window a pass.
        const size_t wanted = static_cast<size_t>(kHeaderWindow - offset_);
        if (std::fread(buffer_ + offset_, 1, wanted, fp_) < wanted && std::ferror(fp_)) return false;

        const void *sync = std::memchr(buffer_, 0xFF, kHeaderWindow);
        if (sync == nullptr) {
            pos_ += kHeaderWindow;
            offset_ = 0;
            continue;
        }
        const int bufferOffset = static_cast<int>(static_cast<const unsigned char *>(sync) - buffer_);
        if (bufferOffset > 0) {
            drop(bufferOffset);
            continue;
        }

        const int mpgVersion = mpeg_version_of(buffer_[1]);
        if (mpgVersion == 0) {
            drop(1);
            continue;
        }
        const int bitRate = bit_rate_of(mpgVersion, buffer_[2]);
        const int sampleRate = sample_rate_of(mpgVersion, buffer_[2]);
        last_candidate_sample_rate_ = sampleRate;
        if (bitRate == 0 || sampleRate == 0) {
            drop(2);
            continue;
        }
        header_ = Mp3FrameHeader{mpgVersion, bitRate, sampleRate, (buffer_[2] >> 1) & 1,
                                 (buffer_[3] & 0xC0) == 0xC0};
        return true;
    }
    return false;
}

void FrameHeaderSearch::skip_frame(int frameLen) { resume(frameLen - kHeaderWindow, frameLen); }

namespace {

// A forward move of up to this many bytes reads through the stream instead of seeking. A seek
// makes stdio drop its buffer and ask the system twice (to move, then to refill a whole block),
// once per frame; reading on takes the bytes from the block already read. The file position
// ends where the seek would have put it, past the end of the file included.
constexpr long kReadThroughLimit = 4096;

void move_by(std::FILE *fp, long distance) {
    if (distance > 0 && distance <= kReadThroughLimit) {
        unsigned char passed_over[kReadThroughLimit];
        const size_t got = std::fread(passed_over, 1, static_cast<size_t>(distance), fp);
        if (got == static_cast<size_t>(distance)) return;
        distance -= static_cast<long>(got);
    }
    std::fseek(fp, distance, SEEK_CUR);
}

}  // namespace

void FrameHeaderSearch::resume(long seek_from_current, int pos_delta) {
    move_by(fp_, seek_from_current);
    pos_ += pos_delta;
    offset_ = 0;
}

}  // namespace amplora
