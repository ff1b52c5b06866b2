// The search for the next Layer III frame header in a 12-byte window, shared by the decoding
// MP3 pipeline and every header analysis. Users differ only in what they do per frame and in
// the size value that sets the limit.
#ifndef AMPLORA_FRAME_HEADER_SEARCH_H
#define AMPLORA_FRAME_HEADER_SEARCH_H

#include <cstdio>

#include "mpeg_header.h"

namespace amplora {

class FrameHeaderSearch {
public:
    // `fp` stands at `start` (S); the search ends once `pos` reaches size_value − 12 − S.
    FrameHeaderSearch(std::FILE *fp, int size_value, int start);

    // Runs passes until an accepted header starts the window (true; the file then stands 12
    // bytes past its first byte) or `pos` has reached the limit (false). After true the user
    // must continue with skip_frame or resume before searching again.
    bool find_next();

    // The usual continuation to the next frame: seek frameLen − 12 forward, pos += frameLen.
    void skip_frame(int frameLen);
    // Any other continuation: seek by `seek_from_current`, add `pos_delta` to pos, and start
    // the next pass with an empty window.
    void resume(long seek_from_current, int pos_delta);

    const Mp3FrameHeader &header() const { return header_; }
    const unsigned char *window() const { return buffer_; }
    int pos() const { return pos_; }
    int offset() const { return offset_; }
    int limit() const { return limit_; }
    // Sample-rate entry of the last candidate whose second byte passed, 0 when there was none.
    int last_candidate_sample_rate() const { return last_candidate_sample_rate_; }

private:
    // Drops the first `count` bytes of the window; the next read refills the rest.
    void drop(int count);

    std::FILE *fp_;
    unsigned char buffer_[kHeaderWindow] = {};
    int offset_ = 0;
    int pos_ = 0;
    int limit_;
    int last_candidate_sample_rate_ = 0;
    Mp3FrameHeader header_{};
};

}  // namespace amplora

#endif
