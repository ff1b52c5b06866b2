#include "mpeg_header.h"

// Declared (and exported) in amplora.h; the rows are those of codec/mpeg_layer3.h.
extern "C" {
const int BITRATES_MPEG1_L3[16] = {AMPLORA_MPEG1_L3_KBPS};
const int BITRATES_MPEG2_L3[16] = {AMPLORA_MPEG2_L3_KBPS};
const int SAMPLERATES_MPEG1_L3[4] = {AMPLORA_MPEG1_L3_HZ};
const int SAMPLERATES_MPEG2_L3[4] = {AMPLORA_MPEG2_L3_HZ};
}
