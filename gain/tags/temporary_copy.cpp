#include "temporary_copy.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "extended_attributes.h"
#include "file_identity.h"
#include "song_file.h"

namespace amplora::gain {
namespace {

constexpr size_t kNameMax = 255;
constexpr size_t kRandomLength = 6;
constexpr int kMostNameTries = 100;
// Room left on the filesystem beyond the copy itself, for the tags TagLib adds.
constexpr off_t kSpareBytes = 1 << 20;

std::string with_errno(const std::string &what) { return what + ": " + std::strerror(errno); }

std::string random_part() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string part(kRandomLength, 'x');
    for (char &c : part) c = kLetters[pick(device)];
    return part;
}

// ".NAME.amplora-tag-" within the length a name may have with its random part; a long NAME is
// cut, never in the middle of a UTF-8 character.
std::string temporary_prefix(const std::string &song_name) {
    const size_t fixed = 1 + std::strlen(kTemporaryMarker) + kRandomLength;
    size_t keep = song_name.size();
    if (keep > kNameMax - fixed) {
        keep = kNameMax - fixed;
        while (keep > 0 && (static_cast<unsigned char>(song_name[keep]) & 0xc0) == 0x80) --keep;
    }
    return "." + song_name.substr(0, keep) + kTemporaryMarker;
}

// Whether the path still names the file `before` describes, as it was: the same file (not one
// renamed over it), not written since (the change time moves with every write, even one that
// puts the modification time back), with no link added.
bool changed_since(const std::string &path, const struct stat &before) {
    struct stat now = {};
    if (lstat(path.c_str(), &now) != 0) return true;
    return identity_of(now) != identity_of(before) || now.st_nlink != before.st_nlink;
}

}  // namespace

TemporaryCopy::~TemporaryCopy() {
    fd_.reset();
    // After a successful rename path_ is empty, so the newly tagged song is not deleted here.
    if (!path_.empty()) unlink(path_.c_str());
}

bool TemporaryCopy::create(const std::string &song_path, int song_fd,
                           const struct stat &song_status,
                           const std::function<void(const std::string &)> &announce,
                           std::string &error) {
    struct statvfs filesystem = {};
    if (fstatvfs(song_fd, &filesystem) == 0 &&
        static_cast<double>(filesystem.f_bavail) * static_cast<double>(filesystem.f_frsize) <
            static_cast<double>(song_status.st_size + kSpareBytes)) {
        error = "not enough free space for a tagged copy";
        return false;
    }
    const std::string folder = folder_of(song_path);
    const std::string prefix = folder + "/" + temporary_prefix(name_in_folder(song_path));
    for (int attempt = 0; attempt < kMostNameTries && !fd_; ++attempt) {
        const std::string path = prefix + random_part();
        // A name in use is never told: whoever removes the copies of a killed writer would
        // remove another's file.
        struct stat existing = {};
        if (lstat(path.c_str(), &existing) == 0) continue;
        // Told first: a writer killed right after the open leaves a copy someone knows of.
        if (announce) announce(path);
        fd_ =
            UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd_) {
            path_ = path;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (!fd_) {
        error = with_errno("cannot create a temporary copy in " + folder);
        return false;
    }
    return copy_from(song_fd, song_status.st_size, error);
}

bool TemporaryCopy::sync(std::string &error) {
    if (fsync(fd_.get()) == 0) return true;
    error = with_errno("cannot sync the tagged copy");
    return false;
}

bool TemporaryCopy::copy_from(int song_fd, off_t size, std::string &error) {
    std::vector<char> buffer(1 << 18);
    off_t offset = 0;
    while (offset < size) {
        // pread takes its own offset, so the position of the caller's descriptor neither matters
        // nor moves.
        const ssize_t got = pread(song_fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? with_errno("cannot read the song") : "the song shrank while copied";
            return false;
        }
        // write may accept less than it is given: of 262144 bytes read, 100000 written leave
        // 162144 for the next round.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                write(fd_.get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = with_errno("cannot write the temporary copy");
                return false;
            }
            done += put;
        }
        offset += got;
    }
    return true;
}

bool TemporaryCopy::take_attributes(int song_fd, const struct stat &song_status, bool keep_times,
                                    std::string &error) {
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (geteuid() == 0) {
        // Root sets both owner and group. Other users change only the group, when it differs from
        // their effective one; the -1 keeps the owner.
        if (fchown(fd_.get(), song_status.st_uid, song_status.st_gid) != 0) {
            error = with_errno("cannot give the copy the song's owner");
            return false;
        }
    } else if (song_status.st_gid != getegid() &&
               fchown(fd_.get(), static_cast<uid_t>(-1), song_status.st_gid) != 0) {
        error = with_errno("cannot give the copy the song's group");
        return false;
    }
    // The mask drops the file type bits and keeps the permission, set-ID and sticky bits.
    if (fchmod(fd_.get(), song_status.st_mode & 07777) != 0) {
        error = with_errno("cannot give the copy the song's permissions");
        return false;
    }
    // After the mode: an access ACL among them sets the group bits as the song has them.
    if (!copy_extended_attributes(song_fd, fd_.get(), error)) return false;
    if (keep_times) {
        // futimens expects the access time first. This has to follow the last write to the copy,
        // which would set a new modification time.
        const struct timespec times[2] = {song_status.st_atim, song_status.st_mtim};
        if (futimens(fd_.get(), times) != 0) {
            error = with_errno("cannot give the copy the song's times");
            return false;
        }
    }
    return true;
}

bool TemporaryCopy::replace(const std::string &song_path, int song_fd,
                            const struct stat &song_status, bool keep_times, std::string &error,
                            std::string &warning) {
    if (!take_attributes(song_fd, song_status, keep_times, error)) return false;
    if (!sync(error)) return false;
    if (changed_since(song_path, song_status)) {
        error = "the song changed while it was measured";
        return false;
    }
    if (rename(path_.c_str(), song_path.c_str()) != 0) {
        error = with_errno("cannot rename the tagged copy over the song");
        return false;
    }
    path_.clear();
    // The rename is done and the song tagged; a folder that cannot be synced leaves the rename
    // to reach the disk later, which a crash before then would undo.
    UniqueFd folder(open(folder_of(song_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || fsync(folder.get()) != 0)
        warning = with_errno("the folder could not be synced after the rename");
    return true;
}

}  // namespace amplora::gain
