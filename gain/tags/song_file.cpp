/*
 * Opens a song and judges whether it can be replaced, without writing anything. open_song must
 * succeed first, because check_replaceable relies on the descriptor and status it stored. An empty
 * result means go on; otherwise kRefused marks a song left alone on purpose and kFailed a system
 * error or a file that changed meanwhile.
 */
#include "song_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace amplora::gain {
namespace {

Refusal refused(std::string reason) { return {TagOutcome::kRefused, std::move(reason)}; }
// Reads errno, so it must be called before anything else can overwrite it.
Refusal failed(const std::string &what) {
    return {TagOutcome::kFailed, what + ": " + std::strerror(errno)};
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// "music/a.mp3" gives "music", and "/a.mp3" gives "/" rather than an empty string.
std::string folder_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_in_folder(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Refusal> open_song(const std::string &path, OpenSong &song) {
    struct stat link_status = {};
    if (lstat(path.c_str(), &link_status) != 0) return failed("cannot open");
    if (S_ISLNK(link_status.st_mode)) return refused("is a symbolic link");
    if (!S_ISREG(link_status.st_mode)) return refused("not a regular file");
    // O_NOFOLLOW and the same inode as above: a link swapped in meanwhile is not followed.
    song.fd = UniqueFd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!song.fd) {
        if (errno == ELOOP) return refused("is a symbolic link");
        return failed("cannot open");
    }
    if (fstat(song.fd.get(), &song.status) != 0) return failed("cannot open");
    // O_NONBLOCK keeps the open from hanging on a FIFO put at the path after lstat; this test then
    // turns it away.
    if (!S_ISREG(song.status.st_mode) || !same_file(song.status, link_status))
        return Refusal{TagOutcome::kFailed, "changed while it was opened"};
    return std::nullopt;
}

std::optional<Refusal> check_replaceable(const std::string &path, const OpenSong &song) {
    const struct stat &status = song.status;
    if (status.st_nlink > 1)
        return refused("hard-linked elsewhere (" + std::to_string(status.st_nlink) +
                       " links): replacing it would split the links");
    struct statvfs filesystem = {};
    // A failed fstatvfs is no refusal: the EROFS answer below still catches a read-only
    // filesystem.
    if (fstatvfs(song.fd.get(), &filesystem) == 0 && (filesystem.f_flag & ST_RDONLY))
        return refused("on a read-only filesystem");
    // No write bit at all is the user's read-only mark, which root's access would ignore.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return refused("read-only: no write permission");
    // AT_EACCESS tests the effective user, whose rights the later writes use, not the real one.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return refused("on a read-only filesystem");
        return refused("read-only: no write permission");
    }
    if (geteuid() != 0 && status.st_uid != geteuid())
        return refused("owned by another user: its tagged copy would change owner");
    // Creating the copy and renaming it need write and search permission on the folder, whatever
    // the song's own mode allows.
    if (faccessat(AT_FDCWD, folder_of(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refused("its folder is not writable");
    return std::nullopt;
}

}  // namespace amplora::gain
