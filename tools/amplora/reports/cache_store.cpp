/*
 * Opens a cache so that nothing but a regular file, named directly, gets through, then tells its
 * format from its first bytes. open_cache_file turns the access asked for into open(2) flags,
 * examines the descriptor it got rather than the path again, and hands that descriptor on in a
 * CacheFile. Each refusal is printed through print_cache_error and comes back as nothing.
 */
#include "cache_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report_writer.h"

namespace amplora::cli {
namespace {

bool ends_with(const std::string &text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int open_flags(CacheAccess access) {
    // Non-blocking: opening a FIFO must not wait for a writer before it is refused.
    const int always = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    switch (access) {
    case CacheAccess::kMake: return always | O_RDWR | O_APPEND | O_CREAT;
    case CacheAccess::kWrite: return always | O_RDWR | O_APPEND;
    case CacheAccess::kRead: return always | O_RDONLY;
    }
    return always | O_RDONLY;
}

}  // namespace

bool names_a_database(const std::string &path) {
    return ends_with(path, ".sqlite") || ends_with(path, ".db");
}

void print_cache_error(const std::string &path, const std::string &what) {
    std::fputs(("amplora: cache " + terminal_text(path) + ": " + what + "\n").c_str(), stderr);
}

std::optional<CacheFile> open_cache_file(const std::string &path, CacheAccess access) {
    UniqueFd fd(::open(path.c_str(), open_flags(access), 0644));
    if (!fd) {
        // Saved first, since lstat may overwrite errno. ELOOP alone does not prove that the last
        // name is a link: a loop among the folders gives it too.
        const int error = errno;
        struct stat link;
        const bool is_link =
            error == ELOOP && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        print_cache_error(path, is_link ? "a symbolic link; a cache is never used or made "
                                          "through one: name the file itself"
                                        : std::strerror(error));
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        print_cache_error(path, "not a regular file");
        return std::nullopt;
    }
    CacheFile file{std::move(fd), CacheFormat::kJsonl};
    char start[kSqliteMagic.size()];
    const ssize_t n = pread(file.fd.get(), start, sizeof start, 0);
    // A file of 10 bytes gives n = 10 and is JSON lines, as is a non-empty one named x.db that
    // lacks the magic.
    const bool database_bytes = n == static_cast<ssize_t>(sizeof start) &&
                                std::string_view(start, sizeof start) == kSqliteMagic;
    if (database_bytes || (st.st_size == 0 && names_a_database(path)))
        file.format = CacheFormat::kSqlite;
    return file;
}

}  // namespace amplora::cli
