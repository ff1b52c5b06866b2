// The process-wide records and buffers that every analysis shares. One analysis at a time
// uses them (the busy guard of the entry points sees to that).
#ifndef AMPLORA_MEDIA_BUFFERS_H
#define AMPLORA_MEDIA_BUFFERS_H

#include <cstdint>

#include "codec/scmn_audb.h"
#include "codec/scmn_bitb.h"

namespace amplora {
// Compressed input of the MP3 pipeline: far more than its largest read of three frames.
constexpr int kBsBufSize = 300000;
// Capacity of the gains array of a pipeline.
constexpr int kTotalFrames = 100;
}  // namespace amplora

extern SCMN_BITB bitb;
extern SCMN_AUDB audb;
extern unsigned char bs_buf[amplora::kBsBufSize];
extern int bs_buf_len;
extern int mMaxFrames;

// State of the entry points: decoder libraries started, busy guard (1 idle, 0 busy) and the
// number of refusals since the guard last re-opened itself.
extern int16_t initSwitch;
extern int16_t checkCompleteLib;
extern int16_t repeatVariable;

#endif
