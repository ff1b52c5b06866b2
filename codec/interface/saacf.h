/* AAC (ADTS) demuxer library. Reaches the file only through an SCMN_MFAL table. */
#ifndef SAACF_H
#define SAACF_H

#include "scmn_mfal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t SAACF_TIME; /* 100 ns units */
typedef void *SAACFD;

typedef struct SAACFD_INIT_DSC {
    SAACF_TIME duration;
} SAACFD_INIT_DSC;

typedef struct SAACFD_INFO {
    int fourcc;
    int fmt;
    int max_frm_size; /* upper bound of one frame in bytes */
    int hz;
    int bits;
    int chans;
    int seekable;
    int avg_bytes_per_sec;
    int vbr;
    SAACF_TIME duration; /* exact, from the frame count */
    void *mtag;          /* metadata; not provided, always null */
} SAACFD_INFO;

enum {
    SAACFD_OK = 0,
    SAACFD_END_OF_STREAM = 1,
    SAACFD_ERR_NOMEM = -1,
    SAACFD_ERR_INVALID_ARG = -2,
    SAACFD_ERR_INVALID_DATA = -3,
    SAACFD_ERR_FILE_IO = -4,
    SAACFD_ERR_UNEXPECTED = -5,
    SAACFD_ERR_UNSUPPORTED = -6,
    SAACFD_ERR_UNKNOWN = -255
};

/* The table must stay in place, unchanged, until saacfd_delete. */
SAACFD saacfd_create(SCMN_MFAL *fal, SAACFD_INIT_DSC *dsc, SAACFD_INFO *info, void *reserved);
/* Writes up to buf_size bytes of the AudioSpecificConfig; *size receives its full length. */
int saacfd_get_fmt(SAACFD demux, unsigned char *buf, int buf_size, int *size);
int saacfd_seek(SAACFD demux, SAACF_TIME *time, SAACF_TIME *keytime);
/* One whole frame (its ADTS header kept) per call, never more than buf_size bytes. */
int saacfd_get_frm(SAACFD demux, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SAACF_TIME *start, SAACF_TIME *end);
void saacfd_delete(SAACFD demux);

#ifdef __cplusplus
}
#endif

#endif
