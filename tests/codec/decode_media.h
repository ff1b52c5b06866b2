// Reference material for the decoders, made with FFmpeg directly: the compressed frames of a
// file as libavformat delivers them, and the full decode of all of them in order.
#ifndef AMPLORA_TESTS_DECODE_MEDIA_H
#define AMPLORA_TESTS_DECODE_MEDIA_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AVFrame;

namespace amplora::test {

struct CompressedFrame {
    int64_t pos = -1;  // byte offset in the file, -1 when the demuxer does not say
    std::vector<uint8_t> bytes;
};

struct MediaStream {
    int codec_id = 0;  // AVCodecID
    int sample_rate = 0;
    int channels = 0;
    int64_t bit_rate = 0;
    int block_align = 0;
    int format_tag = 0;  // the container's codec tag (WMA format tag)
    std::vector<uint8_t> extradata;
    std::vector<CompressedFrame> frames;
};

// The first audio stream of the file; throws when the file cannot be read.
MediaStream read_media(const std::string &path);

// Interleaved 16-bit audio of every frame of a full decode, in order, converted by FFmpeg's
// resampler. frame_start[i] is where frame i's audio begins, in samples per channel.
struct FullDecode {
    int channels = 0;
    int sample_rate = 0;
    std::vector<int16_t> samples;
    std::vector<int64_t> frame_start;  // one more entry than frames: the end

    // `count` samples per channel from `start` (clipped to what there is).
    std::span<const int16_t> audio(int64_t start, int64_t count) const;
};

FullDecode decode_all(const MediaStream &stream);

// Appends one decoded frame's audio as interleaved 16-bit samples, by FFmpeg's resampler.
void append_s16(const AVFrame &frame, std::vector<int16_t> &samples);

// The peak level of interleaved 16-bit audio: the largest |sample| >> 7.
int peak_level(std::span<const int16_t> samples);
int peak_level(std::span<const uint8_t> s16le_bytes);

// Bytes an MP3 analysis reads for the frame whose header is at `header`: three frame lengths
// by the rule bit rate x 144000 / sample rate + padding (0 when the header is not Layer III).
int mp3_read_size(const uint8_t *header);

}  // namespace amplora::test

#endif
