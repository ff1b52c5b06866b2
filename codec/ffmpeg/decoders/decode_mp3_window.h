// What an MPEG Layer III frame cut out of a song can give on its own. A frame's main data may
// start up to 511 bytes before the frame (the bit reservoir), and each granule overlap-adds
// with the one before, so the audio of a granule comes out exactly only when the data of that
// granule and of the two granules before it (the overlap, and the filter bank history the
// overlap feeds) are all within the bytes at hand; an MPEG-1 granule that reuses the scale
// factors of the frame's first granule needs that one's data too. This finds such granules.
#ifndef AMPLORA_CODEC_DECODE_MP3_WINDOW_H
#define AMPLORA_CODEC_DECODE_MP3_WINDOW_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "codec/mpeg_layer3.h"

namespace amplora::codec {

inline constexpr int kMp3GranuleSamples = 576;
inline constexpr int kMp3MaxFrameLength = mpeg::kMaxFrameLength;

struct Mp3Header {
    int side_info_size() const { return main_data_at - side_info_at; }

    bool mpeg1 = false;  // else MPEG-2 (low sampling frequencies)
    int sample_rate = 0;
    int channels = 0;
    int length = 0;        // bytes of the whole frame, header included
    int side_info_at = 0;  // after the header and its CRC
    int main_data_at = 0;  // offset of the main-data area, after the side information
    int granules = 0;      // per frame: 2 for MPEG-1, 1 for MPEG-2
};

// The Layer III header (MPEG-1 or MPEG-2, not free format) at the start of `bytes`.
std::optional<Mp3Header> parse_mp3_header(std::span<const uint8_t> bytes);

// The frames to decode from the start of the bytes, and the granules of theirs to report.
struct Mp3Window {
    static constexpr int kMaxFrames = 48;
    int frames = 0;  // consecutive frames from the start of the bytes; the last may be cut short
    std::array<int, kMaxFrames> frame_length{};
    // A frame whose main data lies wholly before the bytes at hand is handed to the decoder as
    // an empty frame (no granule data) reaching this far back, so that the decoder keeps the
    // bytes at hand as its reservoir for the frames after; -1: the frame as it is.
    std::array<int, kMaxFrames> empty_reaching_back{};
    // The audio to report, in samples per channel from the start of the first frame; none when
    // the count is 0.
    int first_sample = 0;
    int sample_count = 0;
};

// Plans the decode of the frames at the start of `bytes` (the first of which has `first` as
// its header), reporting at most `max_granules` granules: from the first granule that decodes
// exactly. When none does, the closest there is: a granule whose own data and overlap are at
// hand, whose output differs only through the filter bank history, from the point where that
// history no longer shows. A granule whose overlap is missing as well is not reported.
Mp3Window plan_mp3_window(std::span<const uint8_t> bytes, const Mp3Header &first, int max_granules);

// With the bytes before a frame at hand, the frame decodes exactly as in a decode of the whole
// stream once the decoder has seen the frames that hold the data of the two granules before
// the frame's first (the overlap and the filter bank history) and the bit reservoir those
// draw on. Those lead-in frames, counted back from the frame.
struct Mp3LeadIn {
    size_t first_frame_at = 0;  // offset in the bytes of the first frame to decode
    int frames = 0;             // frames from there before the sampled one
};

// Scratch of one byte per byte before the sampled frame, owned by the caller so that
// planning allocates nothing.
using Mp3ChainMarks = std::span<uint8_t>;

// Plans the lead-in of the frame whose header `sampled` lies at `sampled_at` in `bytes`: the
// frames before it are the headers of the same stream that follow each other by their lengths
// up to it. None when no frame chains to it. `marks` holds at least `sampled_at` bytes.
std::optional<Mp3LeadIn> plan_mp3_lead_in(std::span<const uint8_t> bytes, size_t sampled_at,
                                          const Mp3Header &sampled, Mp3ChainMarks marks);

// Bytes of main data the frame at the start of `frame` takes from the frames before it.
int mp3_main_data_begin(std::span<const uint8_t> frame, const Mp3Header &header);

}  // namespace amplora::codec

#endif
