// The AudioSpecificConfig of a stream, as the AAC demuxer reports it from the first ADTS header
// and as the AAC decoder builds it from a sample rate and a channel count.
#ifndef AMPLORA_CODEC_FFMPEG_AAC_STREAM_CONFIG_H
#define AMPLORA_CODEC_FFMPEG_AAC_STREAM_CONFIG_H

#include <cstdint>
#include <vector>

namespace amplora::codec {

// Object type (2 for AAC-LC), the sampling frequency by its index (or escaped as 24 bits when
// the table has no index for it), the channel configuration, and a GASpecificConfig of three
// zero bits: two bytes for every rate of the table.
std::vector<uint8_t> aac_audio_specific_config(int object_type, int sample_rate,
                                               int channel_config);

}  // namespace amplora::codec

#endif
