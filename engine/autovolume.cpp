/*
 * Chooses a pipeline from the path text alone, without opening the file, and passes that
 * pipeline's result back unchanged. A path that is too short or has an unknown ending is refused
 * before any pipeline runs. The exported C function takes the same route but keeps only the
 * figure, so its caller sees 0 for a refusal and for a silent file alike.
 */
#include "autovolume.h"

#include <cstring>

#include "amplora_log.h"
#include "pipelines.h"

namespace {

// Copies the lowest-addressed byte of the int 1: it is 1 when the low byte is stored first, 0 on a
// big-endian host.
bool host_is_little_endian() {
    const int check_chip = 1;
    unsigned char first_byte;
    std::memcpy(&first_byte, &check_chip, 1);
    return first_byte == 1;
}

// Touches A to Z only, so unlike tolower it depends on no locale and accepts negative char values;
// 'M' (77) becomes 'm' (109).
char fold_to_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

namespace amplora {

AnalysisResult analyse_by_ending(char *filename) {
    if (host_is_little_endian()) {
        __android_log_print(ANDROID_LOG_ERROR, AMPLORA_TAG,
                            AMPLORA_BYTE_ORDER_PREFIX "Littile Endian\n");
    } else {
        __android_log_print(ANDROID_LOG_ERROR, AMPLORA_TAG,
                            AMPLORA_BYTE_ORDER_PREFIX "Big Endian\n");
    }

    // A direct C caller may pass null; it is refused like a path that is too short.
    const size_t filenameLen = filename != nullptr ? std::strlen(filename) : 0;
    if (filenameLen < 4) {
        AMPLORA_LOGE("@ incorrect file path.\n");
        return {0, Reason::kBadPath};
    }

    // Only the last three bytes count; no dot is looked for, so "xmp3" is an MP3 path too.
    const char exeType[3] = {fold_to_lower_ascii(filename[filenameLen - 3]),
                             fold_to_lower_ascii(filename[filenameLen - 2]),
                             fold_to_lower_ascii(filename[filenameLen - 1])};
    // exeType has no terminating null, so it is compared with memcmp over exactly three bytes, not
    // strcmp.
    if (std::memcmp(exeType, "mp3", 3) == 0) {
        AMPLORA_LOGI("Amplora process : mp3 format\n");
        return run_mp3_pipeline(filename);
    }
    if (std::memcmp(exeType, "aac", 3) == 0) {
        AMPLORA_LOGI("Amplora process : aac format\n");
        return run_aac_pipeline(filename);
    }
    if (std::memcmp(exeType, "lac", 3) == 0) {
        AMPLORA_LOGI("Amplora process : flac format\n");
        return run_flac_pipeline(filename);
    }
    if (std::memcmp(exeType, "wma", 3) == 0) {
        AMPLORA_LOGI("Amplora process : wma format\n");
        return run_wma_pipeline(filename);
    }
    AMPLORA_LOGE("@ not supported format\n");
    return {0, Reason::kUnsupportedEnding};
}

}  // namespace amplora

extern "C" AMPLORA_EXPORT int vedur_autovolume_from_pcm(char *filename, int /*intervalVal*/) {
    return amplora::analyse_by_ending(filename).figure;
}
