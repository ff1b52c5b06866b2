// The AAC decoder, configured from a sample rate and a channel count as the AAC pipeline does,
// on arbitrary bytes handed as one frame after the frame before it (when the decoder takes
// it). Leading bytes: the rate's index, the channel count, the earlier frame's length.
#include "codec/decoder_history.h"
#include "codec/saac.h"
#include "fuzz_support.h"

namespace {
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                          22050, 16000, 12000, 11025, 8000,  7350,  0};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::fuzz::FuzzInput input(data, size);
    SAACD_INIT_DSC dsc{};
    dsc.use_pack = 1;
    dsc.hz = kRates[input.take_byte() % std::size(kRates)];
    dsc.nch = input.take_byte() % 9;
    const std::span<const uint8_t> earlier = input.take(input.take_u16() % 4096);
    const std::span<const uint8_t> frame = input.rest();
    SAACD decoder = saacd_create(&dsc, nullptr);
    if (decoder == nullptr) return 0;
    amplora::fuzz::DecodeRecords records;
    records.decode_twice(
        frame,
        [&] {
            if (saacd_set_history != nullptr)
                saacd_set_history(decoder, earlier.data(), static_cast<int>(earlier.size()));
        },
        [&](SCMN_BITB *bitb, SCMN_AUDB *audb) {
            SAACD_STAT stat{};
            return saacd_decode(decoder, bitb, audb, &stat);
        });
    saacd_delete(decoder);
    return 0;
}
