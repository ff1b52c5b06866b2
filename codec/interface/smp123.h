/* MP3 (MPEG-1 and MPEG-2 Layer III) decoder library. */
#ifndef SMP123_H
#define SMP123_H

#include "scmn_audb.h"
#include "scmn_bitb.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *SMP123D;

typedef struct SMP123D_INIT_DSC {
    int use_pack;
    int use_normnch;
    int use_normbits;
    int use_accel;
} SMP123D_INIT_DSC;

typedef struct SMP123D_STAT {
    int fa;   /* non-zero when audio was produced */
    int read; /* compressed bytes consumed */
    int fn;
    int nch;
    int bits;
    int hz; /* sample rate of the produced audio */
} SMP123D_STAT;

/* Decode statuses. */
enum {
    SMP123D_OK = 0,
    SMP123D_ERR_NOMEM = -2,
    SMP123D_ERR_UNSUPPORTED = -3,
    SMP123D_ERR_INVALID_ARG = -4,
    SMP123D_ERR_INVALID_BITSTREAM = -5,
    SMP123D_ERR_UNEXPECTED = -8,
    SMP123D_ERR_NEED_MORE_BITSTREAM = -9,
    SMP123D_ERR_BAD_CRC = -10,
    SMP123D_ERR_NO_SYNCWORD = -11,
    SMP123D_ERR_UNKNOWN = -255
};

int smp123_init(void);
void smp123_deinit(void);
SMP123D smp123d_create(SMP123D_INIT_DSC *dsc, void *reserved);
int smp123d_decode(SMP123D dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SMP123D_STAT *stat);
void smp123d_delete(SMP123D dec);

#ifdef __cplusplus
}
#endif

#endif
