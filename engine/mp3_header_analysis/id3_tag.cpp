// Skipping a leading ID3v2 tag: where the audio of an MP3 file starts.
#include <cstdio>

#include "id3_tag.h"

#include "amplora/amplora.h"
#include "amplora_log.h"
#include "read_advice.h"
#include "unique_file.h"

namespace amplora {

int id3_tag_end(std::FILE *fp) {
    // "ID3", version and flags, then the size: a file shorter than that has no tag. One read,
    // as a seek over the version would make stdio drop its buffer and read it again.
    unsigned char header[10];
    if (std::fread(header, 1, sizeof header, fp) < sizeof header) return 0;
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
    return SID3Hexa2Deci(header + 6) + 10;
}

}  // namespace amplora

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
    const amplora::UniqueFile fp = amplora::open_for_reading(filename);
    // One header is read; readahead past it would go on through the file as an analysis that
    // reads the same pages later reaches its marks.
    amplora::advise_scattered_reads(fp.get());
    return fp ? amplora::id3_tag_end(fp.get()) : 0;
}
