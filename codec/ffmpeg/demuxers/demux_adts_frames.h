// The frames of an ADTS stream, cut from the file by their own headers: a frame is a header
// that parses, whose fixed fields (ID, layer, profile, sampling frequency) agree with the first
// frame's, and whose claimed length lies within the file. The stream starts after a leading
// ID3v2 tag, at the first place where whole frames follow one another; damage further on is
// passed over, without a status, up to the next frame that is followed by another one (or by the
// end of the file). A last frame that the end of the file cuts short is reported as bad data.
//
// The walk reads every frame header once, in large blocks, for the exact duration (1024 samples
// per raw data block), the largest frame and a byte index of every 64th frame for seeks. Times
// are counted in samples from the start of the stream.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_ADTS_FRAMES_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_ADTS_FRAMES_H

#include <cstdint>
#include <vector>

#include "demux_adts_held_bytes.h"
#include "demux_common.h"

namespace amplora::codec {

struct AdtsHeader {
    int object_type = 0;  // audio object type: profile + 1 (2 for AAC-LC)
    int rate_index = 0;
    int channel_config = 0;
    int frame_length = 0;   // header included
    int blocks = 1;         // raw data blocks in the frame, 1024 samples each
    uint8_t fixed[2] = {};  // ID, layer, profile and sampling frequency: the same in every frame
};

// The 7 bytes at p as an ADTS header; false when they are none (no sync word, layer not 0, a
// sampling frequency index without a rate, or a length shorter than the header itself).
bool parse_adts_header(const uint8_t *p, AdtsHeader *h);

// What the walk over every frame found.
struct AdtsTotals {
    int64_t frames = 0;
    int64_t samples = 0;
    int64_t bytes = 0;
    int smallest = 0;
    int largest = 0;
};

class AdtsFrames final : public FrameSource {
public:
    explicit AdtsFrames(AdtsHeldBytes &bytes) : reader_(bytes) {}

    // Finds the stream, reads every frame header to the end, and goes back to the first frame.
    // kInvalidData when the file holds no ADTS stream.
    Status walk(AdtsTotals *totals);

    Status peek(Frame *frame) override;
    void consume() override;
    Status rewind_to(int64_t time) override;

    const AdtsHeader &first_header() const { return first_; }
    int sample_rate() const;

private:
    // Whether a whole frame whose fixed fields are `fixed` starts at pos (its header in *h):
    // kOk, kInvalidData when none does, kEndOfStream when one does but the file ends inside it.
    // *data, when asked for, points at its bytes until the next read.
    Status frame_at(int64_t pos, const uint8_t *fixed, AdtsHeader *h,
                    const uint8_t **data = nullptr);
    // Whether a frame starts at pos that `count` - 1 more follow, or fewer up to the end of the
    // file. Its header goes to *h.
    Status chain_at(int64_t pos, const uint8_t *fixed, int count, AdtsHeader *h, bool *found);
    // The first position from `from` on where a chain of `count` frames starts (-1: none).
    // With `fixed` null the first candidate's own fixed fields are taken.
    Status find_chain(int64_t from, const uint8_t *fixed, int count, int64_t *found);
    // The byte after a leading ID3v2 tag, 0 when there is none.
    Status after_id3v2_tag(int64_t *pos);
    Status at_end(int64_t pos, bool *end);

    struct IndexPoint {
        int64_t pos;
        int64_t sample;
    };

    AdtsHeldBytes &reader_;
    AdtsHeader first_;
    int64_t pos_ = 0;     // where the next frame starts
    bool ended_ = false;  // the end of the stream has been met since the last rewind
    int64_t next_sample_ = 0;
    int pending_length_ = 0;  // of the frame the last peek gave
    int pending_samples_ = 0;
    std::vector<IndexPoint> index_;
};

}  // namespace amplora::codec

#endif
