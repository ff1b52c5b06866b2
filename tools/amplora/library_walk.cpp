/*
 * Turns the given paths into scan items. walk_library examines each argument and hands an opened
 * folder to walk_folder, which calls itself for subfolders and appends to the one LibraryWalk
 * passed down by reference. Inside a folder, entries are reached through the folder's descriptor,
 * and the path strings built alongside label the items and pick their format. A failure becomes an
 * item of its own and the walk goes on.
 */
#include "library_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace amplora_cli {
namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

ScanItem examined_item(const std::string &path, const struct stat &st, FormatOfPath format_of) {
    ScanItem item;
    item.path = path;
    item.format = format_of(path);
    item.size = st.st_size;
    // The seconds are widened to 64 bits before the multiplication, which a narrower type would
    // overflow: 2 s and 5 ns give 2000000005.
    item.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return item;
}

ScanItem failed_item(const std::string &path, int error, FormatOfPath format_of) {
    ScanItem item;
    item.path = path;
    item.format = format_of(path);
    item.error = std::strerror(error);
    return item;
}

// A folder given as "songs/" yields "songs/a.mp3", not a doubled slash.
std::string child_path(const std::string &folder, const char *name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Walks the open folder `fd` (which it takes over) named `path`.
void walk_folder(int fd, const std::string &path, FormatOfPath format_of, LibraryWalk &walk) {
    // On success the stream owns fd and closedir releases it. On failure fd still belongs to this
    // function, which closes it only after errno has been read, as close may change errno.
    DirHandle dir(fdopendir(fd));
    if (!dir) {
        walk.items.push_back(failed_item(path, errno, format_of));
        close(fd);
        return;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it is zeroed before each call.
    errno = 0;
    while (const dirent *entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    // A listing that breaks off adds an item for the folder itself, and the names read so far are
    // still walked.
    if (errno != 0) walk.items.push_back(failed_item(path, errno, format_of));
    std::sort(names.begin(), names.end());

    // The folder stays open through the loop because its entries are resolved against its
    // descriptor, so the walk holds one descriptor for each level of depth.
    for (const std::string &name : names) {
        const std::string entry_path = child_path(path, name.c_str());
        struct stat st;
        if (fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            walk.items.push_back(failed_item(entry_path, errno, format_of));
        } else if (S_ISDIR(st.st_mode)) {
            // The flags repeat the check made by fstatat: an entry replaced by a link or a plain
            // file in between fails to open and becomes an error item.
            const int child = openat(dirfd(dir.get()), name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                walk.items.push_back(failed_item(entry_path, errno, format_of));
            } else {
                walk_folder(child, entry_path, format_of, walk);
            }
        } else if (S_ISREG(st.st_mode) && std::strcmp(format_of(entry_path), "unknown") != 0) {
            walk.items.push_back(examined_item(entry_path, st, format_of));
        } else {
            ++walk.skipped;
        }
    }
}

}  // namespace

const char *dispatched_format(const std::string &path) {
    if (path.size() < 4) return "unknown";
    // No dot is looked for: "Song.FLAC" is matched by its "lac".
    std::string last3 = path.substr(path.size() - 3);
    // tolower is undefined for negative values, which bytes above 0x7F would be where char is
    // signed.
    for (char &c : last3) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (last3 == "mp3") return "mp3";
    if (last3 == "aac") return "aac";
    if (last3 == "lac") return "flac";
    if (last3 == "wma") return "wma";
    return "unknown";
}

LibraryWalk walk_library(std::span<char *const> arguments, FormatOfPath format_of) {
    LibraryWalk walk;
    for (const char *argument : arguments) {
        const std::string path = argument;
        struct stat st;
        // stat follows links, so a link named as an argument stands for its target, unlike one met
        // inside a folder.
        if (stat(argument, &st) != 0) {
            walk.items.push_back(failed_item(path, errno, format_of));
        } else if (!S_ISDIR(st.st_mode)) {
            walk.items.push_back(examined_item(path, st, format_of));
        } else {
            const int fd = open(argument, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                walk.items.push_back(failed_item(path, errno, format_of));
            } else {
                walk_folder(fd, path, format_of, walk);
            }
        }
    }
    return walk;
}

}  // namespace amplora_cli
