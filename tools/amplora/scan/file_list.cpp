/*
 * Reads a whole file list into memory and then cuts it into names at the end character. The read
 * comes first, so a list that cannot be read adds nothing to the caller's vector; an empty name is
 * found only while cutting, so the names before it are already there.
 */
#include "file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace amplora::cli {
namespace {

class ListFile {
public:
    explicit ListFile(const std::string &source)
        : fd_(source == "-" ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_CLOEXEC)),
          owned_(source != "-") {}
    ~ListFile() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    ListFile(const ListFile &) = delete;
    ListFile &operator=(const ListFile &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    // False for standard input, which the destructor leaves open.
    bool owned_;
};

// Why the list cannot be read, or empty when `text` holds all of it.
std::string read_all(const ListFile &file, std::string &text) {
    // errno is still that of the open in the constructor; a call placed between the two could
    // overwrite it.
    if (file.fd() < 0) return std::strerror(errno);
    struct stat status {};
    if (fstat(file.fd(), &status) == 0 && S_ISDIR(status.st_mode)) return "it is a folder";
    char block[65536];
    for (;;) {
        const ssize_t got = read(file.fd(), block, sizeof block);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        text.append(block, static_cast<size_t>(got));
    }
}

// The names of `text`, each ended by `end`; false at an empty name, whose number (from 1)
// goes to `empty_name`.
bool split_file_list(const std::string &text, char end, std::vector<std::string> &names,
                     size_t &empty_name) {
    // With '\n' as the end, "a\nb\n" gives two names, as start reaches the size after the last
    // end. "a\n\nb" fails at start 2, where stop is also 2, and reports name 2; that number is
    // right only if the vector came in empty.
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        if (stop == start) {
            empty_name = names.size() + 1;
            return false;
        }
        names.emplace_back(text, start, stop - start);
        start = stop + 1;
    }
    return true;
}

}  // namespace

bool read_file_list(const std::string &source, char end, std::vector<std::string> &names,
                    std::string &error) {
    const std::string shown = source == "-" ? "standard input" : source;
    std::string text;
    if (const std::string reason = read_all(ListFile(source), text); !reason.empty()) {
        error = "cannot read the file list " + shown + ": " + reason;
        return false;
    }
    size_t empty_name = 0;
    if (!split_file_list(text, end, names, empty_name)) {
        error = "the file list " + shown + " holds an empty name (name " +
                std::to_string(empty_name) + ")";
        return false;
    }
    return true;
}

}  // namespace amplora::cli
