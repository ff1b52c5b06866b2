/*
 * Constant tables that turn Layer III header indices into kbit/s and Hz.
 */
#include "mpeg_header.h"

// Declared (and exported) in amplora.h.
extern "C" {
const int BITRATES_MPEG1_L3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                   112, 128, 160, 192, 224, 256, 320, 0};
// Index 9 gives 80 here but 128 in the MPEG-1 table.
const int BITRATES_MPEG2_L3[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const int SAMPLERATES_MPEG1_L3[4] = {44100, 48000, 32000, 0};
const int SAMPLERATES_MPEG2_L3[4] = {22050, 24000, 16000, 0};
}
