/*
 * Converts decoded audio to interleaved 16-bit little-endian samples and appends it to a buffer
 * the caller supplies. Both append paths first ask admit() which sample range passes the window
 * and the free space, then write that range at bytes_ and advance bytes_ by its size. Dropped
 * samples still count as seen, so window positions hold across frames.
 */
#include "decode_pcm_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace amplora::codec {
namespace {

int16_t clip16(long value) {
    return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

// Rounding and clipping as FFmpeg's own resampler converts to s16, so that our figures match
// what any FFmpeg-based player would output.
template <class T> int16_t to_s16(T v);
// Unsigned 8-bit audio is centred on 0x80: 0x80 gives 0, 0 gives -32768 and 255 gives 32512.
template <> int16_t to_s16(uint8_t v) { return static_cast<int16_t>((v - 0x80) * 256); }
template <> int16_t to_s16(int16_t v) { return v; }
template <> int16_t to_s16(int32_t v) {
    return static_cast<int16_t>(v >> 16);
}  // 24-bit FLAC lives in the top bits
// Full scale 1.0 becomes 32768, one above the int16_t range, and is clipped to 32767; -1.0 gives
// -32768 and fits.
template <> int16_t to_s16(float v) { return clip16(std::lrint(v * 32768.0f)); }
template <> int16_t to_s16(double v) { return clip16(std::lrint(v * 32768.0)); }

template <class T>
void convert(const AVFrame &frame, int channels, bool planar, int first, int last, uint8_t *out) {
    for (int i = first; i < last; ++i) {
        for (int c = 0; c < channels; ++c) {
            T v;
            if (planar) {
                // Planar audio has one pointer per channel; extended_data holds them all, even for
                // more channels than the frame's fixed data array has room for.
                std::memcpy(&v, frame.extended_data[c] + sizeof(T) * static_cast<size_t>(i),
                            sizeof(T));
            } else {
                // Interleaved channels share the first plane: in stereo, channel 1 of sample 3 is
                // element 3 * 2 + 1 = 7.
                std::memcpy(
                    &v, frame.extended_data[0] + sizeof(T) * static_cast<size_t>(i * channels + c),
                    sizeof(T));
            }
            const uint16_t s = static_cast<uint16_t>(to_s16(v));
            *out++ = static_cast<uint8_t>(s & 0xFF);
            *out++ = static_cast<uint8_t>(s >> 8);
        }
    }
}

// Keep this list equal to the cases in append(): a format accepted here without a case there would
// advance bytes_ over output nobody wrote.
bool convertible(AVSampleFormat format) {
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return true;
    default: return false;
    }
}

}  // namespace

std::pair<int64_t, int64_t> PcmWriter::admit(int64_t count, int channels, int sample_rate) {
    const int64_t start = seen_;
    seen_ += count;
    channels_ = channels;
    sample_rate_ = sample_rate;
    // The default count is the int64_t maximum, so a window starting after 0 would overflow the
    // sum; the end saturates instead.
    const int64_t window_end = window_count_ > std::numeric_limits<int64_t>::max() - window_first_
                                   ? std::numeric_limits<int64_t>::max()
                                   : window_first_ + window_count_;
    // Positions relative to this batch. With a window of 50 samples from 100, 80 already seen and
    // 60 new, first is 20 and last is min(70, 60) = 60, if 40 sample frames still fit.
    const int64_t first = std::max<int64_t>(window_first_ - start, 0);
    const int64_t last = std::min<int64_t>(std::min(window_end - start, count),
                                           first + (capacity_ - bytes_) / (2 * channels));
    // A batch wholly outside the window can give last below first; raising it yields an empty
    // range rather than a negative size.
    return {first, std::max(first, last)};
}

void PcmWriter::append_interleaved(std::span<const uint8_t> s16, int channels, int sample_rate) {
    if (channels <= 0) return;
    const auto [first, last] =
        admit(static_cast<int64_t>(s16.size()) / (2 * channels), channels, sample_rate);
    const auto from = static_cast<size_t>(first * 2 * channels);
    const auto size = static_cast<size_t>((last - first) * 2 * channels);
    std::memcpy(dest_ + bytes_, s16.data() + from, size);
    bytes_ += static_cast<int>(size);
}

bool PcmWriter::append(const AVFrame &frame) {
    const int channels = frame.ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    if (channels <= 0 || !convertible(format)) return false;
    const auto [first, last] = admit(frame.nb_samples, channels, frame.sample_rate);
    // Dropping everything is not a failure, and admit() has already recorded the channels and
    // sample rate.
    if (last == first) return true;

    const bool planar = av_sample_fmt_is_planar(format) != 0;
    uint8_t *out = dest_ + bytes_;
    const int a = static_cast<int>(first), b = static_cast<int>(last);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: convert<uint8_t>(frame, channels, planar, a, b, out); break;
    case AV_SAMPLE_FMT_S16: convert<int16_t>(frame, channels, planar, a, b, out); break;
    case AV_SAMPLE_FMT_S32: convert<int32_t>(frame, channels, planar, a, b, out); break;
    case AV_SAMPLE_FMT_FLT: convert<float>(frame, channels, planar, a, b, out); break;
    case AV_SAMPLE_FMT_DBL: convert<double>(frame, channels, planar, a, b, out); break;
    default: break;
    }
    bytes_ += (b - a) * 2 * channels;
    return true;
}

}  // namespace amplora::codec
