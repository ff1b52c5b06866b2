// The MP3 decoder on arbitrary bytes handed as one frame, after the bytes before it (the window
// planner's history) when the decoder takes them. The first byte sets the history's length in
// units of 16 bytes; the frame is decoded twice, as a handle is fed frames far apart.
#include "codec/decoder_history.h"
#include "codec/smp123.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::fuzz::FuzzInput input(data, size);
    const std::span<const uint8_t> history = input.take(size_t{input.take_byte()} * 16);
    const std::span<const uint8_t> frame = input.rest();
    SMP123D_INIT_DSC dsc{1, 0, 0, 0};
    SMP123D decoder = smp123d_create(&dsc, nullptr);
    if (decoder == nullptr) return 0;
    amplora::fuzz::DecodeRecords records;
    records.decode_twice(
        frame,
        [&] {
            if (smp123d_set_history != nullptr)
                smp123d_set_history(decoder, history.data(), static_cast<int>(history.size()));
        },
        [&](SCMN_BITB *bitb, SCMN_AUDB *audb) {
            SMP123D_STAT stat{};
            return smp123d_decode(decoder, bitb, audb, &stat);
        });
    smp123d_delete(decoder);
    return 0;
}
