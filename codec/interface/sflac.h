/* FLAC decoder library. */
#ifndef SFLAC_H
#define SFLAC_H

#include "scmn_audb.h"
#include "scmn_bitb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque handle: sflacd_create makes it, or gives null on failure, and sflacd_delete ends it. */
typedef void *SFLACD;

typedef struct SFLACD_INIT_DSC {
    int use_pack;
    int use_normnch;
    int use_normbits;
    int use_accel;
} SFLACD_INIT_DSC;

typedef struct SFLACD_STAT {
    int fa;
    int read;
    int fn;
    int bt;
    int nch;
    int bits;
    int hz;
} SFLACD_STAT;

/* The values belong to this decoder alone: a missing syncword is -6 here but -11 in smp123.h, so a
   status must be looked up in its own decoder's table. */
enum {
    SFLACD_OK = 0,
    SFLACD_ERR_NOMEM = -2,
    SFLACD_ERR_UNSUPPORTED = -3,
    SFLACD_ERR_INVALID_ARG = -4,
    SFLACD_ERR_INVALID_BITSTREAM = -5,
    SFLACD_ERR_NO_SYNCWORD = -6,
    SFLACD_ERR_UNEXPECTED = -8,
    SFLACD_ERR_NEED_MORE_BITSTREAM = -9,
    SFLACD_ERR_BAD_CRC = -10,
    SFLACD_ERR_UNKNOWN = -255
};

int sflac_init(void);
void sflac_deinit(void);
SFLACD sflacd_create(SFLACD_INIT_DSC *dsc, void *reserved);
int sflacd_decode(SFLACD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SFLACD_STAT *stat);
void sflacd_delete(SFLACD dec);

#ifdef __cplusplus
}
#endif

#endif
