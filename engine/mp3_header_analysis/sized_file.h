// An MP3 file opened for one header analysis, with its size: what a seek to its end gives, the
// size value that bounds every header search of these analyses. The stream stands at the start.
//
// The analyses count bytes in int, as their callers do. A file of more than INT_MAX bytes has
// sizes and offsets an int cannot hold, and would be measured wrong: it is refused as a file
// that cannot be opened, with a log line.
#ifndef AMPLORA_SIZED_FILE_H
#define AMPLORA_SIZED_FILE_H

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "amplora_log.h"
#include "unique_file.h"

namespace amplora {

inline void log_file_too_large() {
    AMPLORA_HEADER_LOGE("@ file too large for the header analyses: over 2147483647 bytes\n");
}

// The file opened for reading, or null. A process whose offsets have 32 bits is not let open
// a file past 2 GiB at all; that refusal is logged as the size rule's.
inline UniqueFile open_header_file(const char *filename) {
    if (filename == nullptr) return nullptr;
    errno = 0;
    UniqueFile fp = open_for_reading(filename);
    if (!fp && errno == EOVERFLOW) log_file_too_large();
    return fp;
}

struct SizedFile {
    UniqueFile fp;  // null when the file cannot be opened or is too large
    int size = 0;
};

inline SizedFile open_sized(const char *filename) {
    SizedFile file{open_header_file(filename), 0};
    if (!file.fp) return file;
    // A regular file's size needs no seek, which stdio would follow with a read of the last
    // partial page; anything else is measured by seeking.
    struct stat st {};
    errno = 0;
    if (fstat(fileno(file.fp.get()), &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > INT_MAX) {
            log_file_too_large();
            return {};
        }
        file.size = static_cast<int>(st.st_size);
        return file;
    }
    // 32-bit offsets on a file that was let open all the same (a kernel that opens it large
    // for this process): its size does not fit them.
    if (errno == EOVERFLOW) {
        log_file_too_large();
        return {};
    }
    std::fseek(file.fp.get(), 0, SEEK_END);
    file.size = static_cast<int>(std::ftell(file.fp.get()));
    std::fseek(file.fp.get(), 0, SEEK_SET);
    return file;
}

}  // namespace amplora

#endif
