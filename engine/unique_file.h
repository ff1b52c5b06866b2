// A C stdio stream closed when it goes out of scope, for code whose closes are not traced.
#ifndef AMPLORA_UNIQUE_FILE_H
#define AMPLORA_UNIQUE_FILE_H

#include <cstdio>
#include <memory>

namespace amplora {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

inline UniqueFile open_for_reading(const char *filename) {
    return UniqueFile(filename != nullptr ? std::fopen(filename, "rb") : nullptr);
}

}  // namespace amplora

#endif
