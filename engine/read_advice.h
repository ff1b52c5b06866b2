// How an analysis tells the kernel that it reads a stream in scattered places: a frame here and
// a frame there, a tag's header, or the first half of a file in blocks. Left to itself, the
// kernel's readahead reads well past each of those reads (up to its window, often megabytes),
// and a cold scan reads from the disk far more than the analysis asks for. The analyses that
// read a whole file go without: there readahead reads nothing in vain and saves waiting.
//
// The advice has to come before the first read of the file, through every stream that reads
// it: a read made without it leaves readahead marks in the page cache, and a read through any
// stream that reaches a mark reads on ahead, advice or not.
#ifndef AMPLORA_READ_ADVICE_H
#define AMPLORA_READ_ADVICE_H

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

namespace amplora {

namespace read_advice_detail {
// Advice only: a stream whose file takes none (a pipe, a stream over memory) is read all the
// same, so the result is not looked at, and errno stays as the caller left it.
inline void advise(std::FILE *file, int advice, off_t from = 0, off_t length = 0) {
    if (file == nullptr || from < 0 || length < 0) return;
    const int caller_errno = errno;
    const int fd = fileno(file);
    if (fd >= 0) (void)posix_fadvise(fd, from, length, advice);
    errno = caller_errno;
}
}  // namespace read_advice_detail

inline void advise_scattered_reads(std::FILE *file) {
    read_advice_detail::advise(file, POSIX_FADV_RANDOM);
}

// The kernel's own readahead again, for a stream found to be read in order after all.
inline void advise_stream_reads(std::FILE *file) {
    read_advice_detail::advise(file, POSIX_FADV_NORMAL);
}

// Bytes from `from` up to `to` will all be read, in order: the kernel reads them ahead of the
// reads, in large requests, while the reads go on; no more than those bytes.
inline void advise_reads_ahead(std::FILE *file, long from, long to) {
    if (to > from) read_advice_detail::advise(file, POSIX_FADV_WILLNEED, from, to - from);
}

}  // namespace amplora

#endif
