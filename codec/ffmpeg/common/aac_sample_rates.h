// The sampling frequencies of AAC, by the 4-bit index that ADTS headers and
// AudioSpecificConfig carry (indexes 13 to 15 are not in the table).
#ifndef AMPLORA_CODEC_FFMPEG_AAC_SAMPLE_RATES_H
#define AMPLORA_CODEC_FFMPEG_AAC_SAMPLE_RATES_H

#include <array>

namespace amplora::codec {

inline constexpr std::array<int, 13> kAacSampleRates{
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace amplora::codec

#endif
