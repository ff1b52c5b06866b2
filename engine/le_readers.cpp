// Little-endian readers of the WMA codec-specific data, exported for native callers too.
#include "amplora/amplora.h"
#include "amplora_log.h"

// A direct C caller may pass null: it reads as 0 instead of crashing.
extern "C" AMPLORA_EXPORT unsigned short Get16Bit(unsigned char *aInBuffer) {
    if (aInBuffer == nullptr) {
        AMPLORA_LOGE("@ Get16Bit: aInBuffer is null.\n");
        return 0;
    }
    return static_cast<unsigned short>(aInBuffer[0] | (aInBuffer[1] << 8));
}

extern "C" AMPLORA_EXPORT unsigned long Get32Bit(unsigned char *aInBuffer) {
    if (aInBuffer == nullptr) {
        AMPLORA_LOGE("@ Get32Bit: aInBuffer is null.\n");
        return 0;
    }
    return static_cast<unsigned long>(aInBuffer[0]) |
           (static_cast<unsigned long>(aInBuffer[1]) << 8) |
           (static_cast<unsigned long>(aInBuffer[2]) << 16) |
           (static_cast<unsigned long>(aInBuffer[3]) << 24);
}
