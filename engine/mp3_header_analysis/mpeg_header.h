// What the library knows about MPEG-1 and MPEG-2 Layer III frames before any decoding: the
// bit-rate and sample-rate tables, which headers are accepted, the frame length and the gain
// byte that the header-only analyses read.
#ifndef AMPLORA_MPEG_HEADER_H
#define AMPLORA_MPEG_HEADER_H

#include "amplora/amplora.h"
#include "codec/mpeg_layer3.h"

namespace amplora {

// Bytes the header search holds: the four header bytes and the eight after them.
constexpr int kHeaderWindow = 12;
// Samples in one frame unit, for MPEG-1 and MPEG-2 alike (an MPEG-2 unit spans two coded frames).
constexpr int kSamplesPerFrame = 1152;

struct Mp3FrameHeader {
    int mpgVersion;      // 1 or 2
    int bitRate;         // kbit/s, never 0
    int sampleRate;      // Hz, never 0
    int padding;         // 0 or 1
    bool singleChannel;  // channel mode 11
};

// The header search tests every candidate with these, and the analyses take the length and
// the gain of every frame: they are inline, each a few instructions.

// Version of a header whose second byte is b1 (0xFA, 0xFB: 1; 0xF2, 0xF3: 2), or 0 when it is
// no usable Layer III header (MPEG-2.5, Layers I and II, reserved values).
inline int mpeg_version_of(unsigned char b1) {
    if (!mpeg::has_sync(0xFF, b1) || !mpeg::is_layer3(b1)) return 0;
    switch (mpeg::version_bits(b1)) {
    case mpeg::kVersionMpeg1: return 1;
    case mpeg::kVersionMpeg2: return 2;
    default: return 0;
    }
}

// Table entries for the header's indices; 0 marks free format, a forbidden or reserved index.
inline int bit_rate_of(int mpgVersion, unsigned char b2) {
    const int *table = mpgVersion == 1 ? BITRATES_MPEG1_L3 : BITRATES_MPEG2_L3;
    return table[mpeg::bit_rate_index(b2)];
}
inline int sample_rate_of(int mpgVersion, unsigned char b2) {
    const int *table = mpgVersion == 1 ? SAMPLERATES_MPEG1_L3 : SAMPLERATES_MPEG2_L3;
    return table[mpeg::sample_rate_index(b2)];
}

// bitRate × 144000 / sampleRate + padding, in 32-bit arithmetic with a truncating division.
// Each rate of the tables is named, so that its division is by a constant (a multiplication);
// the quotient is the same.
inline int mp3_frame_length(const Mp3FrameHeader &header) {
    const int bits = header.bitRate * 144000;
    int quotient;
    switch (header.sampleRate) {
    case 44100: quotient = bits / 44100; break;
    case 48000: quotient = bits / 48000; break;
    case 32000: quotient = bits / 32000; break;
    case 22050: quotient = bits / 22050; break;
    case 24000: quotient = bits / 24000; break;
    case 16000: quotient = bits / 16000; break;
    default: quotient = bits / header.sampleRate; break;
    }
    return quotient + header.padding;
}

// The gain byte of a frame from bytes 9 to 11 of its window; 0 for MPEG-2 frames that are not
// single channel.
inline int mp3_frame_gain(const Mp3FrameHeader &header, const unsigned char window[kHeaderWindow]) {
    // Single-channel positions are those of a frame that carries a CRC word, the others those
    // of a frame without; the protection bit is not consulted, as the analyses have always
    // read them.
    constexpr int kMpeg1Mono = mpeg::global_gain_bit(true, true, true);
    constexpr int kMpeg2Mono = mpeg::global_gain_bit(false, true, true);
    constexpr int kMpeg1 = mpeg::global_gain_bit(true, false, false);
    static_assert(kMpeg1Mono == 87 && kMpeg2Mono == 78 && kMpeg1 == 73);
    static_assert(kMpeg1Mono / 8 + 1 < kHeaderWindow, "the gain lies within the window");
    if (header.singleChannel) {
        return mpeg::byte_at_bit(window, header.mpgVersion == 1 ? kMpeg1Mono : kMpeg2Mono);
    }
    if (header.mpgVersion == 1) return mpeg::byte_at_bit(window, kMpeg1);
    return 0;
}

}  // namespace amplora

#endif
