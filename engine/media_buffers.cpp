/*
 * Defines the one process-wide copy of the shared buffers and flags.
 */
#include "media_buffers.h"

SCMN_BITB bitb;
SCMN_AUDB audb;
unsigned char bs_buf[amplora::kBsBufSize];
int bs_buf_len = 0;
int mMaxFrames = 0;

int16_t initSwitch = 0;
int16_t checkCompleteLib = 1;
int16_t repeatVariable = 0;
