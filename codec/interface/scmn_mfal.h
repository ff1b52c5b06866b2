/* File access callback table through which the demuxers reach a file. */
#ifndef SCMN_MFAL_H
#define SCMN_MFAL_H

#include "scmn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *SCMN_MFAL_FD;      /* one open file, opaque to the demuxer */
typedef int64_t SCMN_MFAL_FPOS;  /* byte position from the start of the file */
typedef int64_t SCMN_MFAL_FSIZE; /* byte count: a size or a skip distance */

typedef struct SCMN_MFAL SCMN_MFAL;

struct SCMN_MFAL {
    /* bit 0 of omode set: create or truncate for reading and writing; clear: read only */
    SCMN_MFAL_FD (*open)(SCMN_MFAL *mfal, unsigned long omode);
    void (*close)(SCMN_MFAL_FD fp);
    int (*read)(SCMN_MFAL_FD fp, unsigned char *buf, int size);  /* bytes read */
    int (*write)(SCMN_MFAL_FD fp, unsigned char *buf, int size); /* bytes written */
    int (*getpos)(SCMN_MFAL_FD fp, SCMN_MFAL_FPOS *p);           /* 0 or -1 */
    int (*setpos)(SCMN_MFAL_FD fp, SCMN_MFAL_FPOS *p);           /* 0 or -1 */
    int (*skip)(SCMN_MFAL_FD fp, SCMN_MFAL_FSIZE *fsize);        /* forward only; 0 or -1 */
    int (*getsize)(SCMN_MFAL_FD fp, SCMN_MFAL_FSIZE *fsize);     /* 0 or -1; position kept */
    int (*ioctl)(SCMN_MFAL_FD fp, int cmd, void *arg);           /* may be null */
    int ndata[4];                                                /* callbacks' own numbers */
    void *pdata[4];                                              /* callbacks' own pointers */
};

#if SCMN_ILP32
SCMN_STATIC_ASSERT(sizeof(SCMN_MFAL) == 68, "SCMN_MFAL is 68 bytes on the device");
SCMN_STATIC_ASSERT(offsetof(SCMN_MFAL, ioctl) == 32, "SCMN_MFAL.ioctl");
SCMN_STATIC_ASSERT(offsetof(SCMN_MFAL, ndata) == 36, "SCMN_MFAL.ndata");
SCMN_STATIC_ASSERT(offsetof(SCMN_MFAL, pdata) == 52, "SCMN_MFAL.pdata");
#endif

#ifdef __cplusplus
}
#endif

#endif
