/* FLAC demuxer library. Reaches the file only through an SCMN_MFAL table. */
#ifndef SFLACF_H
#define SFLACF_H

#include "scmn_mfal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t SFLACF_TIME; /* 100 ns units */
typedef void *SFLACFD;

typedef struct SFLACFD_INIT_DSC {
    SFLACF_TIME duration;
} SFLACFD_INIT_DSC;

typedef struct SFLACFD_INFO {
    int fourcc;
    int max_frm_size; /* upper bound of one frame in bytes */
    int hz;
    int bits;
    int chans;
    int seekable;
    int avg_bytes_per_sec;
    int64_t samples;
    int min_blk_size;
    int max_blk_size;
    int min_frm_size;
    SFLACF_TIME duration;
    void *mtag; /* metadata; not provided, always null */
} SFLACFD_INFO;

/* Statuses; -1 and -2 have the opposite meanings from the AAC demuxer's. */
enum {
    SFLACFD_OK = 0,
    SFLACFD_END_OF_STREAM = 1,
    SFLACFD_ERR_INVALID_ARG = -1,
    SFLACFD_ERR_NOMEM = -2,
    SFLACFD_ERR_INVALID_BITSTREAM = -3,
    SFLACFD_ERR_FILE_IO = -4,
    SFLACFD_ERR_NOT_FLAC = -5,
    SFLACFD_ERR_VARIABLE_BLOCKSIZE = -6,
    SFLACFD_ERR_FRAME_TOO_LARGE = -7,
    SFLACFD_ERR_UNKNOWN = -100
};

SFLACFD sflacfd_create(SCMN_MFAL *fal, SFLACFD_INIT_DSC *dsc, SFLACFD_INFO *info, void *reserved);
/* With buf null, *size receives the length of the stream's metadata (STREAMINFO). */
int sflacfd_get_fmt(SFLACFD demux, unsigned char *buf, int *size);
int sflacfd_seek(SFLACFD demux, SFLACF_TIME *time, SFLACF_TIME *keytime);
int sflacfd_get_frm(SFLACFD demux, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                    SFLACF_TIME *start, SFLACF_TIME *end);
void sflacfd_delete(SFLACFD demux);

#ifdef __cplusplus
}
#endif

#endif
