// The search for the next Layer III frame header in a 12-byte window, shared by the decoding
// MP3 pipeline and every header analysis. Users differ only in what they do per frame and in
// the size value that sets the limit.
//
// The file is read through a block reader: every window read and every move gives exactly the
// bytes and positions that fread and a relative fseek on the stream would, past the end of the
// file included, at the cost of one system read per block. A user that reads more of the file
// does so through reader(), and takes the file position from it.
#ifndef AMPLORA_FRAME_HEADER_SEARCH_H
#define AMPLORA_FRAME_HEADER_SEARCH_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "block_file_reader.h"
#include "mpeg_header.h"

namespace amplora {

// The block of a search that looks at a few frames only: a whole-song block would mostly be
// read for nothing.
constexpr size_t kFewFramesBlockBytes = 64 * 1024;

class FrameHeaderSearch {
public:
    // `fp` stands at `start` (S, at least 0); the search ends once `pos` reaches
    // size_value − 12 − S. The limit and `pos` are held in 64 bits: for a start near INT_MAX
    // the limit lies below what an int holds, and near the end of a file of almost 2 GiB a
    // move by a frame takes `pos` above it. Where they fit they are the int values.
    FrameHeaderSearch(std::FILE *fp, int size_value, int start,
                      size_t block_bytes = BlockFileReader::kDefaultBlockBytes);

    // Runs passes until an accepted header starts the window (true; the file then stands 12
    // bytes past its first byte) or `pos` has reached the limit (false). After true the user
    // must continue with skip_frame or resume before searching again.
    bool find_next() {
        // Most frames start with the same four bytes as the frame before, where a move by its
        // length lands: the header already taken is theirs. Taking it again, instead of from
        // the bytes read, lets the next frame's place be known before this one's bytes arrive.
        if (offset_ == 0 && pos_ < limit_) {
            const unsigned char *in_place = reader_.peek(kHeaderWindow);
            if (in_place != nullptr && starts_like_last(in_place)) {
                window_ = in_place;
                last_candidate_sample_rate_ = header_.sampleRate;
                (void)reader_.move_by(kHeaderWindow);
                return true;
            }
        }
        return search_on();
    }

    // The usual continuation to the next frame: seek frameLen − 12 forward, pos += frameLen.
    void skip_frame(int frameLen) { continue_after(frameLen - kHeaderWindow, frameLen); }
    // Any other continuation: seek by `seek_from_current`, add `pos_delta` to pos, and start
    // the next pass with an empty window. The stream itself is put there too, for a user that
    // reads on with stdio.
    void resume(long seek_from_current, int pos_delta);

    // The file as the search reads it; its tell() is the file position (ftell).
    BlockFileReader &reader() { return reader_; }

    const Mp3FrameHeader &header() const { return header_; }
    // The 12 bytes from the accepted header on, valid until the search moves on.
    const unsigned char *window() const { return window_; }
    // Both as ints, for the log lines that print them; beyond the int range (see above) they
    // stop at its ends.
    int pos() const { return saturated_int(pos_); }
    int offset() const { return offset_; }
    int limit() const { return saturated_int(limit_); }
    // Sample-rate entry of the last candidate whose second byte passed, 0 when there was none.
    int last_candidate_sample_rate() const { return last_candidate_sample_rate_; }

private:
    static int saturated_int(int64_t value) {
        return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
    }
    bool starts_like_last(const unsigned char *window) const {
        uint32_t first4;
        std::memcpy(&first4, window, sizeof first4);
        return uint64_t{first4} == last_accepted_;
    }
    // The passes of find_next, from where the search stands.
    bool search_on();
    // Drops the first `count` bytes of the window; the next read refills the rest.
    void drop(int count);
    // Whether the 12 bytes at `window` (0xFF first) start an accepted header; if so it
    // becomes the current one.
    bool accept(const unsigned char *window);
    void continue_after(long seek_from_current, int pos_delta) {
        (void)reader_.move_by(seek_from_current);
        pos_ += pos_delta;
        offset_ = 0;
    }

    BlockFileReader reader_;
    unsigned char buffer_[kHeaderWindow] = {};
    const unsigned char *window_ = buffer_;  // the accepted header: in buffer_ or in the block
    int offset_ = 0;
    int64_t pos_ = 0;
    int64_t limit_;
    int last_candidate_sample_rate_ = 0;
    Mp3FrameHeader header_{};
    // The first four bytes of the header in header_. Before the first there is none, and the
    // value lies outside what four bytes can be, so that no window matches it.
    uint64_t last_accepted_ = uint64_t{1} << 32;
};

}  // namespace amplora

#endif
