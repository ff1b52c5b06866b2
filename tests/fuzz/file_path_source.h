// A path handed to the guarded analysis as the JNI method hands the Java string's path.
#ifndef AMPLORA_TESTS_FUZZ_FILE_PATH_SOURCE_H
#define AMPLORA_TESTS_FUZZ_FILE_PATH_SOURCE_H

#include <cstring>
#include <string>
#include <utility>

#include "guarded_analysis.h"

namespace amplora::fuzz {

class FilePathSource final : public amplora::PathSource {
public:
    explicit FilePathSource(std::string path) : path_(std::move(path)) {}
    bool present() const override { return true; }
    char *copy() override { return strdup(path_.c_str()); }

private:
    std::string path_;
};

}  // namespace amplora::fuzz

#endif
