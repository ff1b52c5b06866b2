/* ASF demuxer library (WMA streams). Reaches the file only through an SCMN_MFAL table. */
#ifndef SWMF_H
#define SWMF_H

#include "scmn_mfal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t SWMF_TIME; /* 100 ns units */
typedef void *SWMFD;       /* the file */
typedef void *SWMFDS;      /* one stream of the file */

typedef struct SWMFD_INIT_DSC {
    int __dummy;
} SWMFD_INIT_DSC;

typedef struct SWMFD_INFO {
    int strm_cnt;
    int seekable;
    SWMF_TIME duration;
} SWMFD_INFO;

typedef struct SWMFDS_INFO_AUD {
    int index;
    int fourcc; /* WMA format tag */
    int max_frm_size;
    int hz;
    int bits;
    int chans;
    int avg_bytes_per_sec;
    int blk_align;
    SWMF_TIME duration;
    int seekable;
    char lang[16];
    char strm_name[64];
} SWMFDS_INFO_AUD;

enum {
    SWMFD_OK = 0,
    SWMFD_END_OF_FILE = 1,
    SWMFD_ERR_UNEXPECTED_CALL = -1,
    SWMFD_ERR_UNSUPPORTED = -2,
    SWMFD_ERR_FILE_IO = -3,
    SWMFD_ERR_SYNTAX = -4,
    SWMFD_ERR_INVALID_ARG = -5,
    SWMFD_ERR_BUFFER_TOO_SMALL = -6,
    SWMFD_ERR_NOMEM = -7
};

SWMFD swmfd_create(SCMN_MFAL *fal, SWMFD_INIT_DSC *dsc, SWMFD_INFO *info, void *reserved);
/* Codec-specific data of stream `index`. With buf null, *size receives its length (a size
 * query). Otherwise *size is the capacity of buf on entry and the length on return; a buffer
 * too small gets SWMFD_ERR_BUFFER_TOO_SMALL and nothing written. */
int swmfd_get_format(SWMFD demux, int index, unsigned char *buf, int *size);
void swmfd_delete(SWMFD demux);

SWMFDS swmfds_open(SWMFD demux, int index, int flags);
int swmfds_get_info_aud(SWMFDS strm, SWMFDS_INFO_AUD *info);
int swmfds_seek(SWMFDS strm, SWMF_TIME *time, SWMF_TIME *keytime, void *reserved);
int swmfds_get_frm(SWMFDS strm, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SWMF_TIME *start, SWMF_TIME *end, void *reserved);
void swmfds_close(SWMFDS strm);

#ifdef __cplusplus
}
#endif

#endif
