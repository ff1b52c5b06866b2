#include "library_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "support/unique_fd.h"

namespace amplora::cli {

using amplora::support::UniqueFd;

namespace {

// Folders the walk keeps open: those nearest the one it is in. A folder further up is closed,
// and opened again through ".." of its child when the walk climbs back to it.
constexpr size_t kOpenFolders = 16;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

ScanItem examined_item(const std::string &path, const struct stat &st, FormatOfPath format_of) {
    ScanItem item;
    item.path = path;
    item.format = format_of(path);
    item.size = st.st_size;
    item.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return item;
}

ScanItem failed_item(const std::string &path, std::string error, FormatOfPath format_of) {
    ScanItem item;
    item.path = path;
    item.format = format_of(path);
    item.error = std::move(error);
    return item;
}

std::string child_path(const std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string skipped_kind(const std::string &name, mode_t mode) {
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    if (S_ISDIR(mode)) return "folder";
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "no ending";
    std::string ending = name.substr(dot);
    for (char &c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending;
}

// One folder the walk is in: its names, read and sorted when it was entered, and the next one.
struct Folder {
    UniqueFd fd;  // closed while the walk is deep below it
    dev_t device = 0;
    ino_t inode = 0;
    size_t path_length = 0;  // its path is the walk's path buffer cut to this length
    std::vector<std::string> names;
    size_t next = 0;
};

class FolderWalk {
public:
    FolderWalk(FormatOfPath format_of, LibraryWalk &walk) : format_of_(format_of), walk_(walk) {}

    // Walks the folder `path`, open as `fd`.
    void run(UniqueFd fd, const std::string &path) {
        path_ = path;
        if (!enter(std::move(fd))) return;
        while (!folders_.empty()) {
            Folder &folder = folders_.back();
            if (folder.next == folder.names.size()) {
                leave();
                continue;
            }
            // A copy: entering a folder below moves the list of folders.
            const std::string name = folder.names[folder.next++];
            visit(folder, name, child_path(path_, name));
        }
    }

private:
    // Reads the names of the folder open as `fd` and makes it the one the walk is in; false,
    // with the folder's item, when it cannot be read.
    bool enter(UniqueFd fd) {
        Folder folder;
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return fail(path_, errno);
        folder.device = st.st_dev;
        folder.inode = st.st_ino;
        folder.path_length = path_.size();
        // The names are read through a descriptor of their own, so that the folder's stays
        // for the entries' fstatat and openat.
        DirHandle dir(fdopendir(dup(fd.get())));
        if (!dir) return fail(path_, errno);
        errno = 0;
        while (const dirent *entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                folder.names.emplace_back(entry->d_name);
            }
            errno = 0;
        }
        if (errno != 0) fail(path_, errno);
        std::sort(folder.names.begin(), folder.names.end());
        folder.fd = std::move(fd);
        folders_.push_back(std::move(folder));
        if (folders_.size() > kOpenFolders) folders_[folders_.size() - 1 - kOpenFolders].fd.reset();
        return true;
    }

    // Climbs back to the folder above, opening it again if it was closed.
    void leave() {
        UniqueFd child = std::move(folders_.back().fd);
        folders_.pop_back();
        if (folders_.empty()) return;
        Folder &folder = folders_.back();
        path_.resize(folder.path_length);
        if (folder.fd) return;
        folder.fd.reset(openat(child.get(), "..", kFolderFlags));
        struct stat st;
        if (!folder.fd || fstat(folder.fd.get(), &st) != 0 || st.st_dev != folder.device ||
            st.st_ino != folder.inode) {
            // Moved while the walk was below it: the rest of it is not where it was.
            walk_.items.push_back(
                failed_item(path_, "the folder moved while it was walked", format_of_));
            folder.fd.reset();
            folder.next = folder.names.size();
        }
    }

    void visit(Folder &folder, const std::string &name, const std::string &entry_path) {
        struct stat st;
        if (fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(entry_path, errno);
        } else if (S_ISDIR(st.st_mode)) {
            if (folders_.size() > kMaxFolderDepth) {
                walk_.items.push_back(failed_item(entry_path,
                                                  "nested more than " +
                                                      std::to_string(kMaxFolderDepth) +
                                                      " folders deep; not walked",
                                                  format_of_));
                return;
            }
            UniqueFd child(openat(folder.fd.get(), name.c_str(), kFolderFlags));
            if (!child) {
                fail(entry_path, errno);
                return;
            }
            const std::string parent_path = std::move(path_);
            path_ = entry_path;
            if (!enter(std::move(child))) path_ = parent_path;
        } else if (S_ISREG(st.st_mode) && std::strcmp(format_of_(entry_path), "unknown") != 0) {
            walk_.items.push_back(examined_item(entry_path, st, format_of_));
        } else {
            ++walk_.skipped;
            walk_.skipped_entries.push_back(
                SkippedEntry{entry_path, skipped_kind(name, st.st_mode)});
        }
    }

    bool fail(const std::string &path, int error) {
        walk_.items.push_back(failed_item(path, std::strerror(error), format_of_));
        return false;
    }

    FormatOfPath format_of_;
    LibraryWalk &walk_;
    std::vector<Folder> folders_;
    std::string path_;  // of the folder the walk is in
};

}  // namespace

const char *dispatched_format(const std::string &path) {
    if (path.size() < 4) return "unknown";
    std::string last3 = path.substr(path.size() - 3);
    for (char &c : last3) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (last3 == "mp3") return "mp3";
    if (last3 == "aac") return "aac";
    if (last3 == "lac") return "flac";
    if (last3 == "wma") return "wma";
    return "unknown";
}

LibraryWalk walk_library(std::span<char *const> arguments, FormatOfPath format_of,
                         const char *supported_formats) {
    LibraryWalk walk;
    for (const char *argument : arguments) {
        const std::string path = argument;
        struct stat st;
        if (stat(argument, &st) != 0) {
            walk.items.push_back(failed_item(path, std::strerror(errno), format_of));
        } else if (S_ISDIR(st.st_mode)) {
            UniqueFd fd(open(argument, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd) {
                walk.items.push_back(failed_item(path, std::strerror(errno), format_of));
            } else {
                FolderWalk(format_of, walk).run(std::move(fd), path);
            }
        } else if (!S_ISREG(st.st_mode)) {
            // Opening a FIFO would wait for a writer; a device or socket is no song either.
            walk.items.push_back(failed_item(path, "not a regular file", format_of));
        } else if (std::strcmp(format_of(path), "unknown") == 0) {
            walk.items.push_back(
                failed_item(path, std::string("not a supported format (") + supported_formats + ")",
                            format_of));
        } else {
            walk.items.push_back(examined_item(path, st, format_of));
        }
    }
    return walk;
}

std::vector<std::pair<std::string, size_t>>
skipped_by_kind(const std::vector<SkippedEntry> &skipped) {
    std::map<std::string, size_t> counts;
    for (const SkippedEntry &entry : skipped) ++counts[entry.kind];
    std::vector<std::pair<std::string, size_t>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return sorted;
}

}  // namespace amplora::cli
