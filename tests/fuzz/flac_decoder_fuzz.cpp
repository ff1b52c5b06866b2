// The FLAC decoder on arbitrary bytes handed as one frame, twice, as a handle is fed frames far
// apart.
#include "codec/sflac.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SFLACD_INIT_DSC dsc{1, 0, 0, 0};
    SFLACD decoder = sflacd_create(&dsc, nullptr);
    if (decoder == nullptr) return 0;
    amplora::fuzz::DecodeRecords records;
    records.decode_twice(
        {data, size}, [] {},
        [&](SCMN_BITB *bitb, SCMN_AUDB *audb) {
            SFLACD_STAT stat{};
            return sflacd_decode(decoder, bitb, audb, &stat);
        });
    sflacd_delete(decoder);
    return 0;
}
