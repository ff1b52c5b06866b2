/* Preloaded by bench/cold_cache_reads.py into the runs "without advice": every posix_fadvise
 * call of the tool and its libraries succeeds and does nothing, so that the same build shows
 * what the kernel's own readahead reads. */
#define _GNU_SOURCE
#include <fcntl.h>

int posix_fadvise(int fd, off_t offset, off_t len, int advice) {
    (void)fd;
    (void)offset;
    (void)len;
    (void)advice;
    return 0;
}

/* Nothing is advised, so the offsets' width does not matter. */
int posix_fadvise64(int fd, off64_t offset, off64_t len, int advice) {
    return posix_fadvise(fd, (off_t)offset, (off_t)len, advice);
}
