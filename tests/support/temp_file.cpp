/*
 * Gives tests files and paths of their own: names are built from the temporary folder, the process
 * id and a counter; the constructor writes its bytes to such a name and the destructor removes the
 * file. The fixtures folder comes from the environment instead, and a missing setting throws
 * rather than giving an empty path.
 */
#include "temp_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace amplora::test {
namespace {
std::string temp_dir() {
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string unique_name(const std::string &suffix) {
    // The process id keeps test programs that run at once apart; the counter, atomic for threads,
    // does so within one.
    static std::atomic<int> counter{0};
    return temp_dir() + "/amplora_test_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + suffix;
}
}  // namespace

TempFile::TempFile(const Bytes &content, const std::string &suffix) : path_(unique_name(suffix)) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char *>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path_);
    // The path's bytes and a closing NUL, so that c_path() gives a writable C string.
    buffer_.assign(path_.begin(), path_.end());
    buffer_.push_back('\0');
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

std::string missing_path(const std::string &suffix) { return unique_name("_missing" + suffix); }

std::string fixtures_dir() {
    const char *dir = std::getenv("AMPLORA_FIXTURES");
    if (dir == nullptr || *dir == '\0') throw std::runtime_error("AMPLORA_FIXTURES is not set");
    return dir;
}

std::string fixture(const std::string &name) { return fixtures_dir() + "/" + name; }

Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace amplora::test
