/* Preloaded into `amplora gain --tag` by its tests: ends the process that writes a song's
 * temporary copy (".NAME.amplora-tag-XXXXXX") at one step of the copy with SIGKILL, as the OOM
 * killer or an operator would, or stalls it there past the scan's time limit. Only a worker
 * touches such a file, so the scan itself runs on untouched.
 *
 * AMPLORA_TEST_KILL_AT names the step:
 *   create   right after the copy is created (an open with O_CREAT of such a name)
 *   write    right after the first write to it
 *   fsync    as it is synced, before the sync
 *   rename   as it is renamed over the song, before the rename
 *   renamed  right after that rename
 * AMPLORA_TEST_STALL=1 sleeps at the step instead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static const char kMarker[] = ".amplora-tag-";

static void *real_function(const char *name) {
    void *real = dlsym(RTLD_NEXT, name);
    if (!real) abort();
    return real;
}

static int names_copy(const char *path) { return path && strstr(path, kMarker) != NULL; }

static int fd_names_copy(int fd) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = readlink(link, target, sizeof target - 1);
    if (size <= 0) return 0;
    target[size] = '\0';
    return names_copy(target);
}

/* Ends or stalls this process when `step` is the one asked for. */
static void at_step(const char *step) {
    const char *chosen = getenv("AMPLORA_TEST_KILL_AT");
    if (!chosen || strcmp(chosen, step) != 0) return;
    const char *stall = getenv("AMPLORA_TEST_STALL");
    if (stall && strcmp(stall, "1") == 0) {
        for (;;) {
            struct timespec second = {1, 0};
            nanosleep(&second, NULL);
        }
    }
    raise(SIGKILL);
}

static int created_copy(int fd, const char *path, int flags) {
    if (fd >= 0 && (flags & O_CREAT) && names_copy(path)) at_step("create");
    return fd;
}

#define MODE_OF(flags)                                                                             \
    mode_t mode = 0;                                                                               \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {                                                       \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        mode = va_arg(arguments, mode_t);                                                          \
        va_end(arguments);                                                                         \
    }

int open(const char *path, int flags, ...) {
    static int (*real)(const char *, int, ...);
    if (!real) real = (int (*)(const char *, int, ...))real_function("open");
    MODE_OF(flags);
    return created_copy(real(path, flags, mode), path, flags);
}

int open64(const char *path, int flags, ...) {
    static int (*real)(const char *, int, ...);
    if (!real) real = (int (*)(const char *, int, ...))real_function("open64");
    MODE_OF(flags);
    return created_copy(real(path, flags, mode), path, flags);
}

int openat(int folder, const char *path, int flags, ...) {
    static int (*real)(int, const char *, int, ...);
    if (!real) real = (int (*)(int, const char *, int, ...))real_function("openat");
    MODE_OF(flags);
    return created_copy(real(folder, path, flags, mode), path, flags);
}

int openat64(int folder, const char *path, int flags, ...) {
    static int (*real)(int, const char *, int, ...);
    if (!real) real = (int (*)(int, const char *, int, ...))real_function("openat64");
    MODE_OF(flags);
    return created_copy(real(folder, path, flags, mode), path, flags);
}

static int first_write_done;

static ssize_t written(ssize_t result, int fd) {
    if (result > 0 && !first_write_done && fd_names_copy(fd)) {
        first_write_done = 1;
        at_step("write");
    }
    return result;
}

ssize_t write(int fd, const void *data, size_t size) {
    static ssize_t (*real)(int, const void *, size_t);
    if (!real) real = (ssize_t(*)(int, const void *, size_t))real_function("write");
    return written(real(fd, data, size), fd);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
    static ssize_t (*real)(int, const void *, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, const void *, size_t, off_t))real_function("pwrite");
    return written(real(fd, data, size, offset), fd);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset) {
    static ssize_t (*real)(int, const void *, size_t, off64_t);
    if (!real) real = (ssize_t(*)(int, const void *, size_t, off64_t))real_function("pwrite64");
    return written(real(fd, data, size, offset), fd);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))real_function("fsync");
    if (fd_names_copy(fd)) at_step("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))real_function("fdatasync");
    if (fd_names_copy(fd)) at_step("fsync");
    return real(fd);
}

int rename(const char *from, const char *to) {
    static int (*real)(const char *, const char *);
    if (!real) real = (int (*)(const char *, const char *))real_function("rename");
    if (!names_copy(from)) return real(from, to);
    at_step("rename");
    const int result = real(from, to);
    if (result == 0) at_step("renamed");
    return result;
}

int renameat(int from_folder, const char *from, int to_folder, const char *to) {
    static int (*real)(int, const char *, int, const char *);
    if (!real) real = (int (*)(int, const char *, int, const char *))real_function("renameat");
    if (!names_copy(from)) return real(from_folder, from, to_folder, to);
    at_step("rename");
    const int result = real(from_folder, from, to_folder, to);
    if (result == 0) at_step("renamed");
    return result;
}
