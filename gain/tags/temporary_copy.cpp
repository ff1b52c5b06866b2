/*
 * Writes a song's bytes to a new file in the song's own folder and later renames that file over
 * the song. A successful create comes first, then the caller edits the copy through its
 * descriptor, then replace finishes it. Until the rename the song is only read, so each failure
 * before it leaves the song alone and reports a text. A non-empty path_ means that the copy still
 * has to be removed by the destructor.
 */
#include "temporary_copy.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extended_attributes.h"
#include "song_file.h"

namespace amplora_gain {
namespace {

constexpr size_t kNameMax = 255;
constexpr const char *kRandomPart = "XXXXXX";
// Room left on the filesystem beyond the copy itself, for the tags TagLib adds.
constexpr off_t kSpareBytes = 1 << 20;

std::string with_errno(const std::string &what) { return what + ": " + std::strerror(errno); }

// ".NAME.amplora-tag-XXXXXX" within the length a name may have; a long NAME is cut, never in
// the middle of a UTF-8 character.
std::string temporary_name(const std::string &song_name) {
    // The dot, the 13-byte marker and the 6 random characters make 20 bytes, which leaves 235 for
    // the song's name.
    const size_t fixed = 1 + std::strlen(kTemporaryMarker) + std::strlen(kRandomPart);
    size_t keep = song_name.size();
    if (keep > kNameMax - fixed) {
        // song_name[keep] is the first byte cut off. If a three-byte character fills bytes 233 to
        // 235, keep moves from 235 back to 233 and the whole character goes.
        keep = kNameMax - fixed;
        while (keep > 0 && (static_cast<unsigned char>(song_name[keep]) & 0xc0) == 0x80) --keep;
    }
    return "." + song_name.substr(0, keep) + kTemporaryMarker + kRandomPart;
}

bool changed_since(const std::string &path, const struct stat &before) {
    struct stat now = {};
    // lstat does not follow links, so a symbolic link put in the song's place shows up as another
    // inode. A song that is gone counts as changed too.
    if (lstat(path.c_str(), &now) != 0) return true;
    return now.st_dev != before.st_dev || now.st_ino != before.st_ino ||
           now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_nlink != before.st_nlink;
}

}  // namespace

TemporaryCopy::~TemporaryCopy() {
    fd_.reset();
    // After a successful rename path_ is empty, so the newly tagged song is not deleted here.
    if (!path_.empty()) unlink(path_.c_str());
}

bool TemporaryCopy::create(const std::string &song_path, int song_fd,
                           const struct stat &song_status, std::string &error) {
    struct statvfs filesystem = {};
    // If the filesystem cannot be queried the check is skipped, and a full disk then shows as a
    // write error. Doubles keep the product of blocks and block size from overflowing. A 5 MiB
    // song needs 6 MiB free.
    if (fstatvfs(song_fd, &filesystem) == 0 &&
        static_cast<double>(filesystem.f_bavail) * static_cast<double>(filesystem.f_frsize) <
            static_cast<double>(song_status.st_size + kSpareBytes)) {
        error = "not enough free space for a tagged copy";
        return false;
    }
    // The copy must be in the song's folder because rename cannot cross filesystems.
    const std::string folder = folder_of(song_path);
    std::string path = folder + "/" + temporary_name(name_in_folder(song_path));
    // mkostemp creates the file exclusively with mode 0600.
    fd_ = UniqueFd(mkostemp(path.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        error = with_errno("cannot create a temporary copy in " + folder);
        return false;
    }
    // Set only once the file exists, so the destructor never unlinks a path this object did not
    // create. A copy that fails below is removed through it.
    path_ = path;
    return copy_from(song_fd, song_status.st_size, error);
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
                            const struct stat &song_status, bool keep_times, std::string &error) {
    // Done before the sync, so that attributes reach the disk with the data, and before the
    // rename, so that the song never appears with the copy's private mode.
    if (!take_attributes(song_fd, song_status, keep_times, error)) return false;
    // Without this a crash soon after the rename could leave the song's name on a file whose data
    // was never written.
    if (fsync(fd_.get()) != 0) {
        error = with_errno("cannot sync the tagged copy");
        return false;
    }
    // Compared after the slow steps, so that a change made during copying, tagging or syncing is
    // still noticed.
    if (changed_since(song_path, song_status)) {
        error = "the song changed while it was tagged; left as it is";
        return false;
    }
    if (rename(path_.c_str(), song_path.c_str()) != 0) {
        error = with_errno("cannot rename the tagged copy over the song");
        return false;
    }
    path_.clear();
    // The rename is done and the song tagged; a folder that cannot be synced only delays it
    // reaching the disk.
    UniqueFd folder(open(folder_of(song_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) fsync(folder.get());
    return true;
}

}  // namespace amplora_gain
