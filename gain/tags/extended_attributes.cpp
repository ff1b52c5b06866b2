/*
 * Lists the attribute names of one descriptor, then reads each value and sets it on the other
 * unless the same bytes are already there. Listing and value reads share one
 * ask-the-size-then-fetch loop. The value buffers are reused from name to name, so the returned
 * lengths, not the buffer sizes, say how much is valid. The first failure ends the copy and leaves
 * the attributes set before it in place.
 */
#include "extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace amplora::gain {
namespace {

// Calls `get` with a growing buffer until the value fits; -1 with errno set on failure.
template <typename Get> ssize_t read_sized(std::vector<char> &buffer, Get get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size <= 0) return size;
        buffer.resize(static_cast<size_t>(size));
        const ssize_t got = get(buffer.data(), buffer.size());
        // ERANGE means the value grew between the two calls, so its size is asked for again.
        if (got >= 0 || errno != ERANGE) return got;
    }
}

// A security label the new file was given by policy, the same as the song's, need not (and
// may not be allowed to) be set again.
bool already_holds(int fd, const char *name, const std::vector<char> &value, ssize_t value_size,
                   std::vector<char> &existing) {
    const ssize_t size = read_sized(existing, [fd, name](char *data, size_t length) {
        return fgetxattr(fd, name, data, length);
    });
    // A missing attribute gives -1, which cannot match because the caller passes no negative size.
    // Comparing sizes first keeps memcmp inside both buffers.
    return size == value_size && (size == 0 || std::memcmp(existing.data(), value.data(),
                                                           static_cast<size_t>(size)) == 0);
}

bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

}  // namespace

bool copy_extended_attributes(int from_fd, int to_fd, std::string &error) {
    std::vector<char> names;
    const ssize_t names_size = read_sized(
        names, [from_fd](char *data, size_t size) { return flistxattr(from_fd, data, size); });
    if (names_size < 0) {
        if (unsupported(errno)) return true;
        error = std::string("cannot list the song's extended attributes: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> value, existing;
    for (size_t at = 0; at < static_cast<size_t>(names_size);) {
        const char *name = names.data() + at;
        // Names are packed one after another, each ended by a NUL: "user.a" and "user.bc" fill 15
        // bytes, so `at` goes 0, 7, 15 and the loop ends.
        at += std::strlen(name) + 1;
        const ssize_t value_size = read_sized(value, [from_fd, name](char *data, size_t size) {
            return fgetxattr(from_fd, name, data, size);
        });
        if (value_size >= 0 && already_holds(to_fd, name, value, value_size, existing)) continue;
        if (value_size < 0 ||
            fsetxattr(to_fd, name, value.data(), static_cast<size_t>(value_size), 0) != 0) {
            error = std::string("cannot keep the song's extended attribute ") + name + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace amplora::gain
