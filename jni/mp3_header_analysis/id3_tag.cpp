// Skipping a leading ID3v2 tag: where the audio of an MP3 file starts.
#include <cstdio>

#include "amplora/amplora.h"
#include "amplora_log.h"
#include "unique_file.h"

extern "C" AMPLORA_EXPORT int SID3Hexa2Deci(unsigned char *arr) {
    // A direct C caller may pass null: it reads as a tag of no size instead of crashing.
    if (arr == nullptr) {
        AMPLORA_HEADER_LOGE("@ SID3Hexa2Deci: arr is null\n");
        return 0;
    }
    const unsigned s0 = arr[0], s1 = arr[1], s2 = arr[2], s3 = arr[3];
    // Each size byte carries 7 bits; a byte with bit 7 set is not rejected, the modulo-256
    // sums decide what it contributes.
    const unsigned char p3 = static_cast<unsigned char>((s3 + (s2 << 7)) & 0xFF);
    const unsigned char p2 = static_cast<unsigned char>(((s2 >> 1) + (s1 << 6)) & 0xFF);
    const unsigned char p1 = static_cast<unsigned char>(((s1 >> 2) + (s0 << 5)) & 0xFF);
    const unsigned char p0 = static_cast<unsigned char>(s0 >> 3);
    arr[0] = p0;
    arr[1] = p1;
    arr[2] = p2;
    arr[3] = p3;
    return (p0 << 24) + (p1 << 16) + (p2 << 8) + p3;
}

extern "C" AMPLORA_EXPORT int MelvariInit(char *filename) {
    amplora::UniqueFile fp = amplora::open_for_reading(filename);
    if (!fp) return 0;
    unsigned char magic[3];
    if (std::fread(magic, 1, 3, fp.get()) < 3) return 0;
    if (magic[0] != 'I' || magic[1] != 'D' || magic[2] != '3') return 0;
    std::fseek(fp.get(), 3, SEEK_CUR);  // version and flags
    unsigned char size[4];
    if (std::fread(size, 1, 4, fp.get()) < 4) return 0;
    return SID3Hexa2Deci(size) + 10;
}
