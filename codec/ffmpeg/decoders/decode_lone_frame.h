// Decoding one frame of an overlapping-transform codec (AAC, WMA) far from its neighbours.
// Each output frame of such a codec is the overlap-add of two transforms: the second half of
// the previous frame's and the first half of its own. A frame decoded alone therefore lacks
// half of its audio, and a decoder holding an older frame's overlap adds a tail from elsewhere
// in the song. What a lone frame does hold exactly is its own transform, whose window peaks at
// the frame's end: so the frame is decoded on a clean overlap, a silent frame after it brings
// out its second half, and the audio reported is the span where its window is high: the last
// half of its own output and the first half of the next. When a packet holds several frames
// (a WMA superframe), those after the first overlap with a frame decoded from the same packet
// and come out exactly; they are reported instead.
//
// When the caller hands the frame before (decoder_history.h), nothing of this is needed: that
// frame is decoded first on a clean decoder, and the frame's own output then comes out exactly
// as a decode of the whole stream gives it, and is reported whole.
#ifndef AMPLORA_CODEC_DECODE_LONE_FRAME_H
#define AMPLORA_CODEC_DECODE_LONE_FRAME_H

#include <cstdint>
#include <span>
#include <vector>

#include "decoder_common.h"

namespace amplora::codec {

class LoneFrameDecoder {
public:
    // `silent` is a packet of the stream's kind that decodes to silence and leaves no overlap;
    // empty when the stream has none, and each frame's own output is reported instead.
    // `flush_keeps_overlap`: the codec's flush resets only its bit reservoir, so the overlap
    // must be cleared by decoding the silent packet.
    bool open(AVCodecID id, const CodecSetup &setup, std::vector<uint8_t> silent,
              bool flush_keeps_overlap);

    // The frame the demuxer delivered before the next one decoded (decoder_history.h).
    void set_history(std::span<const uint8_t> frame) { history_ = frame; }
    // Frames before that one, oldest first, for a codec whose state reaches back further than
    // one frame; decoded ahead of it on the same clean decoder. For the next call only.
    void set_earlier(std::span<const std::span<const uint8_t>> frames) { earlier_ = frames; }

    DecodeOutcome decode(std::span<const uint8_t> in, PcmWriter &out);

private:
    DecodeOutcome decode_after_history(std::span<const uint8_t> previous,
                                       std::span<const uint8_t> in, PcmWriter &out);
    DecodeOutcome decode_alone(std::span<const uint8_t> in, PcmWriter &out);

    FfmpegDecoder codec_;
    std::vector<uint8_t> silent_;
    bool flush_keeps_overlap_ = false;
    std::vector<uint8_t> staged_;  // the frame's audio and the silent frame's, before the choice
    std::span<const uint8_t> history_;
    std::span<const std::span<const uint8_t>> earlier_;
};

}  // namespace amplora::codec

#endif
