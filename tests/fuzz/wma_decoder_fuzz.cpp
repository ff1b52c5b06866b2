// The WMA decoder, configured as the WMA pipeline configures it from the stream's facts and
// codec data, on arbitrary bytes handed as one frame after the frame before it (when the
// decoder takes it). Leading bytes: version, channels, rate index, block alignment, samples
// per block, encoder options, the earlier frame's length.
#include "codec/decoder_history.h"
#include "codec/swma.h"
#include "fuzz_support.h"

namespace {
constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 0};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::fuzz::FuzzInput input(data, size);
    SWMAD_INIT_DSC dsc{};
    dsc.use_pack = 1;
    dsc.format_tag = (input.take_byte() & 1) != 0 ? 0x161 : 0x160;
    dsc.nch = input.take_byte() % 4;
    dsc.hz = kRates[input.take_byte() % std::size(kRates)];
    dsc.blk_align = input.take_u16();
    dsc.avg_bytes = dsc.blk_align * 8;
    dsc.blk_smpls = input.take_u16();
    dsc.enc_opt = input.take_u16();
    const std::span<const uint8_t> earlier = input.take(input.take_u16() % 8192);
    const std::span<const uint8_t> frame = input.rest();
    SWMAD decoder = swmad_create(&dsc, nullptr);
    if (decoder == nullptr) return 0;
    amplora::fuzz::DecodeRecords records;
    records.decode_twice(
        frame,
        [&] {
            if (swmad_set_history != nullptr)
                swmad_set_history(decoder, earlier.data(), static_cast<int>(earlier.size()));
        },
        [&](SCMN_BITB *bitb, SCMN_AUDB *audb) {
            SWMAD_STAT stat{};
            return swmad_decode(decoder, bitb, audb, &stat);
        });
    swmad_delete(decoder);
    return 0;
}
