#include "frame_header_search.h"

#include <cstring>

namespace amplora {
namespace {

// Index of the first 0xFF of the window, kHeaderWindow when there is none. A window found by a
// move from the frame before starts with it; a loop beats a library call on 12 bytes.
int first_sync_byte(const unsigned char *window) {
    int i = 0;
    while (i < kHeaderWindow && window[i] != 0xFF) ++i;
    return i;
}

}  // namespace

FrameHeaderSearch::FrameHeaderSearch(std::FILE *fp, int size_value, int start, size_t block_bytes)
    : reader_(fp, block_bytes), limit_(int64_t{size_value} - kHeaderWindow - start) {}

void FrameHeaderSearch::drop(int count) {
    std::memmove(buffer_, buffer_ + count, static_cast<size_t>(kHeaderWindow - count));
    offset_ = kHeaderWindow - count;
    pos_ += count;
}

inline bool FrameHeaderSearch::accept(const unsigned char *window) {
    const int mpgVersion = mpeg_version_of(window[1]);
    if (mpgVersion == 0) return false;
    const int bitRate = bit_rate_of(mpgVersion, window[2]);
    const int sampleRate = sample_rate_of(mpgVersion, window[2]);
    last_candidate_sample_rate_ = sampleRate;
    if (bitRate == 0 || sampleRate == 0) return false;
    header_ = Mp3FrameHeader{mpgVersion, bitRate, sampleRate, (window[2] >> 1) & 1,
                             (window[3] & 0xC0) == 0xC0};
    window_ = window;
    uint32_t first4;
    std::memcpy(&first4, window, sizeof first4);
    last_accepted_ = first4;
    return true;
}

bool FrameHeaderSearch::search_on() {
    while (pos_ < limit_) {
        // The usual pass, after a move to the next frame: a whole window that starts with a
        // header. It is tested where it lies in the reader's block, and the read it stands
        // for is a move over it; any other pass reads into the window as it always has.
        if (offset_ == 0) {
            const unsigned char *in_place = reader_.peek(kHeaderWindow);
            if (in_place != nullptr && in_place[0] == 0xFF && accept(in_place)) {
                (void)reader_.move_by(kHeaderWindow);
                return true;
            }
        }

        // A short read is not detected: within the limit every read lies inside the file. A
        // stream that cannot be read at all (a directory, whose end a 32-bit process is told
        // lies at 2^31 - 1) would otherwise be walked up to the limit, one empty window a pass.
        const size_t wanted = static_cast<size_t>(kHeaderWindow - offset_);
        if (reader_.read(buffer_ + offset_, wanted) < wanted && reader_.failed()) return false;

        const int bufferOffset = first_sync_byte(buffer_);
        if (bufferOffset == kHeaderWindow) {
            pos_ += kHeaderWindow;
            offset_ = 0;
            continue;
        }
        if (bufferOffset > 0) {
            drop(bufferOffset);
            continue;
        }
        if (accept(buffer_)) return true;
        // A second byte that names no Layer III version drops the 0xFF alone; a version whose
        // table has no rate for the indices drops both bytes.
        drop(mpeg_version_of(buffer_[1]) == 0 ? 1 : 2);
    }
    return false;
}

void FrameHeaderSearch::resume(long seek_from_current, int pos_delta) {
    continue_after(seek_from_current, pos_delta);
    reader_.sync_stream();
}

}  // namespace amplora
