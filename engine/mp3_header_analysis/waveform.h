// The coarse waveform outline of a song: one byte from 0 to 100 per chunk of its height curve.
#ifndef AMPLORA_WAVEFORM_H
#define AMPLORA_WAVEFORM_H

#include "gain_curves.h"

namespace amplora {

// Byte j is the truncated percentage of chunk average j between the smallest and the largest
// average; every byte is 0 when all averages are equal. `out` has room for one byte per chunk.
void write_waveform_bytes(const ChunkAverages &chunks, char *out);

}  // namespace amplora

#endif
