// What the library knows about MPEG-1 and MPEG-2 Layer III frames before any decoding: the
// bit-rate and sample-rate tables, which headers are accepted, the frame length and the gain
// byte that the header-only analyses read.
#ifndef AMPLORA_MPEG_HEADER_H
#define AMPLORA_MPEG_HEADER_H

#include "amplora/amplora.h"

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

// Version of a header whose second byte is b1: 1, 2, or 0 when it is no usable Layer III header
// (MPEG-2.5, Layers I and II, reserved values).
int mpeg_version_of(unsigned char b1);

// Table entries for the header's indices; 0 marks free format, a forbidden or reserved index.
int bit_rate_of(int mpgVersion, unsigned char b2);
int sample_rate_of(int mpgVersion, unsigned char b2);

// bitRate × 144000 / sampleRate + padding, in 32-bit arithmetic with a truncating division.
int mp3_frame_length(const Mp3FrameHeader &header);

// The gain byte of a frame from bytes 9 to 11 of its window; 0 for MPEG-2 frames that are not
// single channel.
int mp3_frame_gain(const Mp3FrameHeader &header, const unsigned char window[kHeaderWindow]);

}  // namespace amplora

#endif
