/* AAC decoder library. */
#ifndef SAAC_H
#define SAAC_H

#include "scmn_audb.h"
#include "scmn_bitb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares AAC decoding through an opaque handle: it is created from the stream's rate and channel
   count, each decode call takes compressed bytes from an SCMN_BITB and leaves PCM in an SCMN_AUDB,
   and deletion ends it. */
typedef void *SAACD;

/* A changed field here means raising AMPLORA_CODEC_ABI_VERSION. */
typedef struct SAACD_INIT_DSC {
    int use_pack;
    int use_normnch;
    int use_normbits;
    int use_accel;
    int opt;
    int hz;  /* sample rate of the stream */
    int nch; /* channel count of the stream */
    int bsac_present;
} SAACD_INIT_DSC;

typedef struct SAACD_STAT {
    int fa;
    int read;
    int fn;
    int nch;
    int bits;
    int hz;
} SAACD_STAT;

/* Not interchangeable with the demuxer's SAACFD_ codes: -2 is out of memory here, an invalid
   argument there. */
enum {
    SAACD_OK = 0,
    SAACD_ERR_NOMEM = -2,
    SAACD_ERR_UNSUPPORTED = -3,
    SAACD_ERR_INVALID_ARG = -4,
    SAACD_ERR_INVALID_BITSTREAM = -5,
    SAACD_ERR_UNEXPECTED = -8,
    SAACD_ERR_NEED_MORE_BITSTREAM = -9,
    SAACD_ERR_BAD_CRC = -10,
    SAACD_ERR_INVALID_HUFFMAN = -11,
    SAACD_ERR_UNKNOWN = -255
};

int saac_init(void);
void saac_deinit(void);
SAACD saacd_create(SAACD_INIT_DSC *dsc, void *reserved);
/* audb->a[0] needs room for SCMN_AUDB_CAPACITY bytes; history set beforehand serves this one call. */
int saacd_decode(SAACD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SAACD_STAT *stat);
void saacd_delete(SAACD dec);

#ifdef __cplusplus
}
#endif

#endif
