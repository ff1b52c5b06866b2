// The frames of a FLAC stream, cut from the bytes of an FFmpeg input (its AVIOContext, which
// reads through the SCMN_MFAL table). FFmpeg's flac demuxer reads the metadata blocks; the frames
// are found here because FFmpeg's flac parser loses the stream after a jump into the middle of a
// file with large frames (measured on FFmpeg 5.1: every seek of an 8-channel file with
// 16384-sample blocks ends at the end of the file) and hands out the bytes before the next frame
// as a packet of their own after a byte seek.
//
// A frame is a header that parses (sync code, CRC-8, fields that agree with STREAMINFO) followed
// by bytes whose CRC-16 is zero where the header of the next frame (numbered one on) begins, or
// at the end of the file. No frame is larger than its verbatim coding, so the search for a
// frame's end stops there; and a search looks at each byte once, however many false headers
// the bytes hold (flac_frame_ends.h). A seek goes on from the last frame read when the time
// lies after it (an analysis steps forward through the file), and guesses the byte position of
// the time from the bytes per sample between the frames it knows of, reading only around each
// guess.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_FLAC_FRAMES_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_FLAC_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "demux_byte_window.h"
#include "demux_common.h"
#include "demux_flac_frame_ends.h"
#include "flac_sync_crc.h"

struct AVIOContext;

namespace amplora::codec {

constexpr int kFlacStreamInfoSize = 34;

struct FlacStreamInfo {
    int min_block_size = 0;
    int max_block_size = 0;
    int min_frame_size = 0;  // 0: not known
    int max_frame_size = 0;  // 0: not known
    int sample_rate = 0;
    int channels = 0;
    int bits = 0;
    int64_t total_samples = 0;  // 0: not known

    // The 34 bytes of a STREAMINFO block (without its block header). False when they do not
    // describe a stream that can be decoded.
    static bool parse(const uint8_t *data, int size, FlacStreamInfo *info);
};

// The largest frame an encoder writes: one no larger than its verbatim coding.
int flac_worst_case_frame_size(int block_size, int channels, int bits);

struct FlacFrameHeader {
    bool variable = false;  // blocking strategy: numbered by first sample, not by frame
    int64_t number = 0;     // frame number, or first sample for a variable block size
    int64_t first_sample = 0;
    int block_size = 0;
    int size = 0;  // header bytes, CRC-8 included
};

class FlacFrames final : public FrameSource {
public:
    // `first_frame` is the byte position of the first frame; `file_size` -1 when unknown.
    void init(AVIOContext *io, int64_t first_frame, int64_t file_size, const FlacStreamInfo &info);

    Status peek(Frame *frame) override;
    void consume() override;
    Status rewind_to(int64_t time) override;

    // The sample after the last frame of the file, found from its tail: for a STREAMINFO that
    // does not give the total. 0 when no frame is found.
    int64_t find_end_sample();

private:
    struct Located {
        int64_t pos = 0;
        int size = 0;
        FlacFrameHeader header;
    };
    // A frame known to start at or before a seek's target, and a place known to lie after it.
    struct Bracket {
        int64_t lo_pos_bytes = 0;
        FlacFrameHeader lo_header;
        int64_t hi_pos_bytes = 0;
        int64_t hi_first_sample = 0;  // of the first frame at or after hi_pos_bytes; 0: not known
    };

    Status view(int64_t pos, size_t count, const uint8_t **data, size_t *available) {
        return window_.view(pos, count, data, available);
    }
    bool parse_header(const uint8_t *p, size_t available, FlacFrameHeader *header) const;
    // kOk with the frame starting at pos; kInvalidData when none starts there.
    Status frame_at(int64_t pos, Located *out);
    // The first frame starting at or after `from` and before `until` (-1: the end of the file);
    // kEndOfStream when there is none.
    Status locate(int64_t from, int64_t until, Located *out);

    // The steps of a search: one pass over the bytes from `from_bytes` on, in which every
    // header is a frame start and every sync code a possible end of the starts before it. The
    // pass goes on from one search to the next while they move forward.
    Status search(int64_t from_bytes, int64_t until_bytes, Located *out);
    void restart_search_at(int64_t pos_bytes);
    size_t first_start_at_or_after(int64_t pos_bytes) const;
    // Reads on and looks at more bytes, keeping the bytes of start `open_index` (the first
    // start not yet settled, or size() when there is none yet) in view.
    Status scan_on(size_t open_index);
    // Looks at the sync codes from scanned_bytes_ to scan_end_bytes in the window, or until the
    // one that confirms start `open_index` (then true).
    bool scan_sync_codes(const uint8_t *window, int64_t window_pos_bytes, size_t window_bytes,
                         int64_t scan_end_bytes, size_t open_index);
    void add_start(int64_t pos_bytes, uint16_t key, const FlacFrameHeader &header);
    void feed_keys_to(const uint8_t *window, int64_t window_pos_bytes, int64_t pos_bytes);
    // Whether start `index` is settled by the bytes looked at so far: then *found tells
    // whether it is a frame, held in *out.
    bool settle(size_t index, bool *found, Located *out) const;

    // The steps of a seek.
    static bool ends_after(const FlacFrameHeader &header, int64_t target_samples);
    Status bracket_target(int64_t target_samples, Bracket *bracket);
    Status narrow_bracket(int64_t target_samples, Bracket *bracket);

    AVIOContext *io_ = nullptr;
    FlacStreamInfo info_;
    int frame_size_bound_bytes_ = 0;  // no frame of the stream is larger: its verbatim coding
    int64_t first_frame_ = 0;
    int64_t file_size_ = -1;
    bool strategy_known_ = false;
    bool variable_ = false;

    int64_t end_sample_ = 0;  // the sample after the last frame; 0: not known
    ByteWindow window_;

    // The state of one search, kept so that its memory is reused.
    FrameEnds ends_;
    std::vector<FlacFrameHeader> start_headers_;  // the header of each start in ends_
    Crc16Keys keys_;
    int64_t search_from_bytes_ = 0;  // where the pass began
    int64_t scanned_bytes_ = -1;     // every sync code before this has been looked at
    int64_t crc_fed_bytes_ = 0;      // keys_ has been fed the bytes up to here
    int64_t end_of_file_key_ = -1;   // keys_' key of the end of the file, once reached

    int64_t pos_ = 0;  // start of the next frame
    bool at_end_ = false;
    bool pending_ = false;
    bool have_current_ = false;  // current_ is a frame read (it may have been consumed)
    Located current_;
};

}  // namespace amplora::codec

#endif
