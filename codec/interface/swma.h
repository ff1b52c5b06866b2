/* WMA (versions 1 and 2) decoder library. */
#ifndef SWMA_H
#define SWMA_H

#include "scmn_audb.h"
#include "scmn_bitb.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *SWMAD;

typedef struct SWMAD_INIT_DSC {
    int use_pack;
    int use_normnch;
    int use_normbits;
    int use_accel;
    int nch;
    int hz;
    int avg_bytes; /* average bytes per second */
    int blk_align; /* bytes per packet */
    int bits;
    int blk_smpls; /* samples per block, from the codec-specific data */
    int full_hz;
    int enc_opt; /* encoder options, from the codec-specific data */
    int ch_mask;
    int adv_enc_opt;
    int adv_enc_opt2;
    int format_tag; /* 0x160 or 0x161 */
} SWMAD_INIT_DSC;

typedef struct SWMAD_STAT {
    int fa;
    int read;
    int fn;
} SWMAD_STAT;

enum {
    SWMAD_OK = 0,
    SWMAD_ERR_NOMEM = -2,
    SWMAD_ERR_UNSUPPORTED = -3,
    SWMAD_ERR_INVALID_ARG = -4,
    SWMAD_ERR_INVALID_BITSTREAM = -5,
    SWMAD_ERR_NO_SYNCWORD = -6,
    SWMAD_ERR_UNEXPECTED = -8,
    SWMAD_ERR_NEED_MORE_BITSTREAM = -9,
    SWMAD_ERR_BAD_CRC = -10,
    SWMAD_ERR_ALLOC = -11,
    SWMAD_ERR_BROKEN_PAYLOAD = -12,
    SWMAD_ERR_HOLD = -13,
    SWMAD_ERR_DIV_BY_ZERO = -14,
    SWMAD_ERR_INTERNAL = -15,
    SWMAD_ERR_UNKNOWN = -255
};

int swma_init(void);
void swma_deinit(void);
SWMAD swmad_create(SWMAD_INIT_DSC *dsc, void *reserved);
int swmad_decode(SWMAD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SWMAD_STAT *stat);
void swmad_delete(SWMAD dec);

#ifdef __cplusplus
}
#endif

#endif
