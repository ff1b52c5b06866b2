/* Audio record: the decoded output of one decode call. */
#ifndef SCMN_AUDB_H
#define SCMN_AUDB_H

#include "scmn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SCMN_AUDB {
    int s[8];            /* decoder's own */
    int b[8];            /* b[0]: bytes of decoded audio left at a[0] by the last decode */
    unsigned char *a[8]; /* a[0]: decoded-audio buffer, interleaved s16le, 100000 bytes */
    void *p[8];          /* decoder's own */
    int nch;
    int bits;
    int hz;
    int cmt;
    int data[16]; /* reserved for the decoder library */
} SCMN_AUDB;

/* Capacity of the buffer at a[0]; no decoder writes more in one call. */
#define SCMN_AUDB_CAPACITY 100000

#if SCMN_ILP32
SCMN_STATIC_ASSERT(sizeof(SCMN_AUDB) == 208, "SCMN_AUDB is 208 bytes on the device");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, b) == 32, "SCMN_AUDB.b");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, a) == 64, "SCMN_AUDB.a");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, p) == 96, "SCMN_AUDB.p");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, nch) == 128, "SCMN_AUDB.nch");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, bits) == 132, "SCMN_AUDB.bits");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, hz) == 136, "SCMN_AUDB.hz");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, cmt) == 140, "SCMN_AUDB.cmt");
SCMN_STATIC_ASSERT(offsetof(SCMN_AUDB, data) == 144, "SCMN_AUDB.data");
#endif

#ifdef __cplusplus
}
#endif

#endif
