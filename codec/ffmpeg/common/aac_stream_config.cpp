/*
 * Packs the stream parameters into configuration bytes; for example type 2, 44100 Hz and 2
 * channels give 0x12 0x10.
 */
#include "aac_stream_config.h"

#include <algorithm>

#include "aac_bit_writer.h"
#include "aac_sample_rates.h"

namespace amplora::codec {

std::vector<uint8_t> aac_audio_specific_config(int object_type, int sample_rate,
                                               int channel_config) {
    constexpr uint32_t kEscapedRate = 15;
    BitWriter bits;
    bits.put(static_cast<uint32_t>(object_type), 5);
    const auto known = std::find(kAacSampleRates.begin(), kAacSampleRates.end(), sample_rate);
    if (known != kAacSampleRates.end()) {
        bits.put(static_cast<uint32_t>(known - kAacSampleRates.begin()), 4);
    } else {
        // Index 15 announces that the rate itself follows in 24 bits, which makes the result five
        // bytes long instead of two.
        bits.put(kEscapedRate, 4);
        bits.put(static_cast<uint32_t>(sample_rate) & 0xFFFFFF, 24);
    }
    bits.put(static_cast<uint32_t>(channel_config), 4);
    bits.put(0, 3);
    return bits.take();
}

}  // namespace amplora::codec
