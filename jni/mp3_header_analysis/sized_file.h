// An MP3 file opened for one header analysis, with its size: what a seek to its end gives, the
// size value that bounds every header search of these analyses. The stream stands at the start.
#ifndef AMPLORA_SIZED_FILE_H
#define AMPLORA_SIZED_FILE_H

#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "unique_file.h"

namespace amplora {

struct SizedFile {
    UniqueFile fp;  // null when the file cannot be opened
    int size = 0;
};

inline SizedFile open_sized(const char *filename) {
    SizedFile file{open_for_reading(filename), 0};
    if (!file.fp) return file;
    // A regular file's size needs no seek, which stdio would follow with a read of the last
    // partial page; anything else, and a size ftell could not give, is measured by seeking.
    struct stat st {};
    if (fstat(fileno(file.fp.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= LONG_MAX) {
        file.size = static_cast<int>(st.st_size);
        return file;
    }
    std::fseek(file.fp.get(), 0, SEEK_END);
    file.size = static_cast<int>(std::ftell(file.fp.get()));
    std::fseek(file.fp.get(), 0, SEEK_SET);
    return file;
}

}  // namespace amplora

#endif
