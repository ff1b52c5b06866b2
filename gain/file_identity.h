// The identity of a file (FileIdentity) from what stat says of it.
#ifndef AMPLORA_GAIN_FILE_IDENTITY_H
#define AMPLORA_GAIN_FILE_IDENTITY_H

#include <sys/stat.h>

#include <optional>
#include <string>

#include "gain_types.h"

namespace amplora::gain {

inline FileIdentity identity_of(const struct stat &status) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
    identity.mtime_s = static_cast<int64_t>(status.st_mtim.tv_sec);
    identity.mtime_ns = static_cast<int64_t>(status.st_mtim.tv_nsec);
    identity.ctime_s = static_cast<int64_t>(status.st_ctim.tv_sec);
    identity.ctime_ns = static_cast<int64_t>(status.st_ctim.tv_nsec);
    return identity;
}

// The file `path` names now (a symbolic link followed); unset when it cannot be looked at.
inline std::optional<FileIdentity> identity_of_path(const std::string &path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return identity_of(status);
}

}  // namespace amplora::gain

#endif
