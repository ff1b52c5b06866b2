// An MP3 file opened for one header analysis, with its size taken by seeking to its end, the
// size value that bounds every header search of these analyses.
#ifndef AMPLORA_SIZED_FILE_H
#define AMPLORA_SIZED_FILE_H

#include <cstdio>

#include "unique_file.h"

namespace amplora {

struct SizedFile {
    UniqueFile fp;  // null when the file cannot be opened
    int size = 0;
};

inline SizedFile open_sized(const char *filename) {
    SizedFile file{open_for_reading(filename), 0};
    if (file.fp) {
        std::fseek(file.fp.get(), 0, SEEK_END);
        file.size = static_cast<int>(std::ftell(file.fp.get()));
    }
    return file;
}

}  // namespace amplora

#endif
