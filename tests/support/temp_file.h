// Files made by a test and removed when it ends.
#ifndef AMPLORA_TESTS_TEMP_FILE_H
#define AMPLORA_TESTS_TEMP_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace amplora::test {

using Bytes = std::vector<uint8_t>;

class TempFile {
public:
    // Writes `content` to a new file whose name ends in `suffix` (".mp3" and so on).
    explicit TempFile(const Bytes &content, const std::string &suffix = ".bin");
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return path_; }
    // A mutable copy for the C interfaces that take char*.
    char *c_path() { return buffer_.data(); }

private:
    std::string path_;
    std::vector<char> buffer_;
};

// A path in the temporary folder that does not exist.
std::string missing_path(const std::string &suffix);

// Folder of the audio fixtures made by tests/fixtures/make_fixtures.sh (AMPLORA_FIXTURES).
std::string fixtures_dir();
std::string fixture(const std::string &name);

Bytes read_file(const std::string &path);

}  // namespace amplora::test

#endif
