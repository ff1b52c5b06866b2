#include "mpeg_header.h"

// Declared (and exported) in amplora.h.
extern "C" {
const int BITRATES_MPEG1_L3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                                  112, 128, 160, 192, 224, 256, 320, 0};
const int BITRATES_MPEG2_L3[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                                  64, 80, 96, 112, 128, 144, 160, 0};
const int SAMPLERATES_MPEG1_L3[4] = {44100, 48000, 32000, 0};
const int SAMPLERATES_MPEG2_L3[4] = {22050, 24000, 16000, 0};
}

namespace amplora {

int mpeg_version_of(unsigned char b1) {
    switch (b1) {
        case 0xFA:
        case 0xFB:
            return 1;
        case 0xF2:
        case 0xF3:
            return 2;
        default:
            return 0;
    }
}

int bit_rate_of(int mpgVersion, unsigned char b2) {
    const int *table = mpgVersion == 1 ? BITRATES_MPEG1_L3 : BITRATES_MPEG2_L3;
    return table[b2 >> 4];
}

int sample_rate_of(int mpgVersion, unsigned char b2) {
    const int *table = mpgVersion == 1 ? SAMPLERATES_MPEG1_L3 : SAMPLERATES_MPEG2_L3;
    return table[(b2 >> 2) & 3];
}

int mp3_frame_length(const Mp3FrameHeader &header) {
    return header.bitRate * 144000 / header.sampleRate + header.padding;
}

int mp3_frame_gain(const Mp3FrameHeader &header, const unsigned char window[kHeaderWindow]) {
    // Single-channel positions are those of a frame that carries a CRC word; the protection
    // bit is not consulted, as the analyses have always read them.
    if (header.singleChannel) {
        if (header.mpgVersion == 1) return ((window[10] & 0x01) << 7) + (window[11] >> 1);
        return ((window[9] & 0x03) << 6) + (window[10] >> 2);
    }
    if (header.mpgVersion == 1) return ((window[9] & 0x7F) << 1) + (window[10] >> 7);
    return 0;
}

}  // namespace amplora
