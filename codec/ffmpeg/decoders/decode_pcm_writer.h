// Turns decoded frames of any sample format into the interleaved signed 16-bit little-endian
// samples the decoded-audio buffer holds, never writing past its capacity.
#ifndef AMPLORA_CODEC_DECODE_PCM_WRITER_H
#define AMPLORA_CODEC_DECODE_PCM_WRITER_H

#include <cstdint>
#include <limits>
#include <span>
#include <utility>

struct AVFrame;

namespace amplora::codec {

class PcmWriter {
public:
    PcmWriter(uint8_t *dest, int capacity_bytes) : dest_(dest), capacity_(capacity_bytes) {}

    // Of the samples appended from now on (counted per channel, over all frames of the call),
    // only those from `first` on, and at most `count` of them, are written.
    void set_window(int64_t first, int64_t count) {
        window_first_ = first;
        window_count_ = count;
    }

    // Appends what the window and the capacity let through, in whole sample frames (all
    // channels of one instant). False when the frame's sample format has no conversion.
    bool append(const AVFrame &frame);

    // The same for audio already in the output form (interleaved s16le).
    void append_interleaved(std::span<const uint8_t> s16, int channels, int sample_rate);

    int bytes() const { return bytes_; }
    int channels() const { return channels_; }
    int sample_rate() const { return sample_rate_; }
    int64_t samples_seen() const { return seen_; }

private:
    // The part [first, last) of `count` new samples per channel that goes out; advances seen_.
    std::pair<int64_t, int64_t> admit(int64_t count, int channels, int sample_rate);

    uint8_t *dest_;
    int capacity_;
    int bytes_ = 0;
    int channels_ = 0;
    int sample_rate_ = 0;
    int64_t seen_ = 0;  // samples per channel appended so far, written or not
    int64_t window_first_ = 0;
    int64_t window_count_ = std::numeric_limits<int64_t>::max();
};

}  // namespace amplora::codec

#endif
