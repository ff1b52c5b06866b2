// The FLAC decoder on arbitrary bytes handed as one frame, twice, as a handle is fed frames far
// apart.
#include "codec/sflac.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    amplora_fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SFLACD_INIT_DSC dsc{1, 0, 0, 0};
    SFLACD decoder = sflacd_create(&dsc, nullptr);
    if (decoder == nullptr) return 0;
    amplora_fuzz::DecodeRecords records;
    for (int call = 0; call < 2; ++call) {
        records.hand({data, size});
        SFLACD_STAT stat{};
        if (sflacd_decode(decoder, records.bitb(), records.audb(), &stat) == 0)
            records.touch_output();
    }
    sflacd_delete(decoder);
    return 0;
}
