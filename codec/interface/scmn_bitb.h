/* Bitstream record: the compressed input of one decode call. */
#ifndef SCMN_BITB_H
#define SCMN_BITB_H

#include "scmn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SCMN_BITB {
    unsigned char *addr; /* first compressed byte to decode */
    void *pddr;          /* unused by callers; set to null */
    int size;            /* valid bytes at addr */
    int err;             /* set to 0 by callers, not read */
    int mt;              /* media type code, SCMN_MT_* */
    int __dummy0;        /* reserved */
    int data[16];        /* reserved for the decoder library */
} SCMN_BITB;

/* Media type codes carried in SCMN_BITB.mt. */
enum {
    SCMN_MT_MP3 = 305,
    SCMN_MT_AAC = 306,
    SCMN_MT_WMA = 312, /* format tags 0x160 and 0x161 */
    SCMN_MT_FLAC = 322
};

#if SCMN_ILP32
SCMN_STATIC_ASSERT(sizeof(SCMN_BITB) == 88, "SCMN_BITB is 88 bytes on the device");
SCMN_STATIC_ASSERT(offsetof(SCMN_BITB, pddr) == 4, "SCMN_BITB.pddr");
SCMN_STATIC_ASSERT(offsetof(SCMN_BITB, size) == 8, "SCMN_BITB.size");
SCMN_STATIC_ASSERT(offsetof(SCMN_BITB, err) == 12, "SCMN_BITB.err");
SCMN_STATIC_ASSERT(offsetof(SCMN_BITB, mt) == 16, "SCMN_BITB.mt");
SCMN_STATIC_ASSERT(offsetof(SCMN_BITB, __dummy0) == 20, "SCMN_BITB.__dummy0");
SCMN_STATIC_ASSERT(offsetof(SCMN_BITB, data) == 24, "SCMN_BITB.data");
#endif

#ifdef __cplusplus
}
#endif

#endif
