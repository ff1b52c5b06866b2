// MPEG-1 and MPEG-2 (low sampling frequencies) Layer III: the rate tables, the fields of the
// four header bytes and the layout of the side information that follows them. The one home
// of this knowledge: the library's header analyses and the codec library's MP3 window
// planning both read frames through it. Nothing here decodes.
#ifndef AMPLORA_CODEC_MPEG_LAYER3_H
#define AMPLORA_CODEC_MPEG_LAYER3_H

#include <stdint.h>

// The table rows as initialiser lists, so that the library's exported C tables and the
// constexpr tables below are written from the same numbers. Index 0 (free format), 15
// (forbidden) and sample-rate index 3 (reserved) hold 0.
#define AMPLORA_MPEG1_L3_KBPS 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0
#define AMPLORA_MPEG2_L3_KBPS 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0
#define AMPLORA_MPEG1_L3_HZ 44100, 48000, 32000, 0
#define AMPLORA_MPEG2_L3_HZ 22050, 24000, 16000, 0

// The rest is for C++, where both of its users are written.
#ifdef __cplusplus
namespace amplora::mpeg {

inline constexpr int kBitRatesMpeg1Kbps[16] = {AMPLORA_MPEG1_L3_KBPS};
inline constexpr int kBitRatesMpeg2Kbps[16] = {AMPLORA_MPEG2_L3_KBPS};
inline constexpr int kSampleRatesMpeg1Hz[4] = {AMPLORA_MPEG1_L3_HZ};
inline constexpr int kSampleRatesMpeg2Hz[4] = {AMPLORA_MPEG2_L3_HZ};

// ---- The header: bytes b0 to b3 -------------------------------------------------------------

inline constexpr int kHeaderBytes = 4;
// The CRC word a protected frame carries between the header and the side information.
inline constexpr int kCrcBytes = 2;

// b0 and the top three bits of b1 are the sync word.
constexpr bool has_sync(uint8_t b0, uint8_t b1) { return b0 == 0xFF && (b1 & 0xE0) == 0xE0; }
// b1 bits 4-3: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved.
constexpr int version_bits(uint8_t b1) { return (b1 >> 3) & 3; }
inline constexpr int kVersionMpeg1 = 3;
inline constexpr int kVersionMpeg2 = 2;
// b1 bits 2-1: 1 is Layer III.
constexpr bool is_layer3(uint8_t b1) { return ((b1 >> 1) & 3) == 1; }
// b1 bit 0 clear: a CRC word follows the header.
constexpr bool has_crc(uint8_t b1) { return (b1 & 1) == 0; }
constexpr int bit_rate_index(uint8_t b2) { return b2 >> 4; }
constexpr int sample_rate_index(uint8_t b2) { return (b2 >> 2) & 3; }
constexpr int padding_bit(uint8_t b2) { return (b2 >> 1) & 1; }
// b3 bits 7-6: channel mode 11 is a single channel.
constexpr bool is_single_channel(uint8_t b3) { return (b3 & 0xC0) == 0xC0; }

constexpr int bit_rate_kbps(bool mpeg1, uint8_t b2) {
    return (mpeg1 ? kBitRatesMpeg1Kbps : kBitRatesMpeg2Kbps)[bit_rate_index(b2)];
}
constexpr int sample_rate_hz(bool mpeg1, uint8_t b2) {
    return (mpeg1 ? kSampleRatesMpeg1Hz : kSampleRatesMpeg2Hz)[sample_rate_index(b2)];
}

// Bytes of one coded frame, header included: 1152 samples for MPEG-1, 576 for MPEG-2.
constexpr int coded_frame_length(bool mpeg1, int kbps, int hz, int padding) {
    return (mpeg1 ? 144000 : 72000) * kbps / hz + padding;
}
// The longest frame there is: MPEG-1, 320 kbit/s at 32 kHz, padded.
inline constexpr int kMaxFrameLength = coded_frame_length(true, 320, 32000, 1);
static_assert(kMaxFrameLength == 1441);

// ---- The side information, after the header and any CRC word ------------------------------

constexpr int side_info_bytes(bool mpeg1, bool single_channel) {
    if (mpeg1) return single_channel ? 17 : 32;
    return single_channel ? 9 : 17;
}
// main_data_begin, its first field: how far before the frame's main-data area its data
// starts, and so how far back the bit reservoir reaches (511 or 255 bytes).
constexpr int main_data_begin_bits(bool mpeg1) { return mpeg1 ? 9 : 8; }
constexpr int max_reservoir_bytes(bool mpeg1) { return (1 << main_data_begin_bits(mpeg1)) - 1; }
// The private bits after it.
constexpr int private_bits(bool mpeg1, bool single_channel) {
    if (mpeg1) return single_channel ? 5 : 3;
    return single_channel ? 1 : 2;
}
// MPEG-1 only: four scale-factor selection bits per channel, before the granules.
inline constexpr int kScfsiBits = 4;
inline constexpr int granules_per_frame(bool mpeg1) { return mpeg1 ? 2 : 1; }
// Each granule and channel: part2_3_length (12 bits), then the rest of its fields.
inline constexpr int kPart23LengthBits = 12;
constexpr int granule_channel_rest_bits(bool mpeg1) { return mpeg1 ? 47 : 51; }
// global_gain follows part2_3_length (12 bits) and big_values (9 bits).
inline constexpr int kGlobalGainOffsetBits = kPart23LengthBits + 9;

// The frame bit at which global_gain of granule 0, channel 0 starts.
constexpr int global_gain_bit(bool mpeg1, bool single_channel, bool crc) {
    return 8 * (kHeaderBytes + (crc ? kCrcBytes : 0)) + main_data_begin_bits(mpeg1) +
           private_bits(mpeg1, single_channel) +
           (mpeg1 ? (single_channel ? 1 : 2) * kScfsiBits : 0) + kGlobalGainOffsetBits;
}

// The 8 bits of `frame` from bit `bit` on (bit 0 is the top bit of byte 0).
constexpr int byte_at_bit(const unsigned char *frame, int bit) {
    const int pair = (frame[bit / 8] << 8) | frame[bit / 8 + 1];
    return (pair >> (8 - bit % 8)) & 0xFF;
}

}  // namespace amplora::mpeg
#endif

#endif
