/* Preloaded into the tag writer by its tests: fails one I/O call on the temporary copy (or on a
 * folder), as a full disk or a failing device would, so that the writer's handling of it can be
 * seen. AMPLORA_TEST_FAULT=CALL:N fails the Nth such CALL, one of "write" (the copying),
 * "pwrite" (TagLib's writes through the checked stream), "fsync" (of the copy) and "dirsync"
 * (an fsync of a folder), with ENOSPC for writes and EIO for syncs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fault_due(const char *call) {
    static int count;
    const char *fault = getenv("AMPLORA_TEST_FAULT");
    const size_t length = strlen(call);
    if (!fault || strncmp(fault, call, length) != 0 || fault[length] != ':') return 0;
    return ++count == atoi(fault + length + 1);
}

static int names_copy(int fd) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = readlink(link, target, sizeof target - 1);
    if (size <= 0) return 0;
    target[size] = '\0';
    return strstr(target, ".amplora-tag-") != NULL;
}

static int is_folder(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

ssize_t write(int fd, const void *data, size_t size) {
    static ssize_t (*real)(int, const void *, size_t);
    if (!real) real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (names_copy(fd) && fault_due("write")) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}

static ssize_t checked_pwrite(const char *name, int fd, const void *data, size_t size,
                              off_t offset) {
    ssize_t (*real)(int, const void *, size_t, off_t) =
        (ssize_t(*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, name);
    if (names_copy(fd) && fault_due("pwrite")) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
    return checked_pwrite("pwrite", fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset) {
    return checked_pwrite("pwrite64", fd, data, size, offset);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if ((names_copy(fd) && fault_due("fsync")) || (is_folder(fd) && fault_due("dirsync"))) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
