// A copy of a song in a temporary file beside it, which either replaces the song atomically or
// is removed. Its name, ".NAME.amplora-tag-XXXXXX", says what a left-over one is and never ends
// in the song's extension, so a scan of the folder skips it.
#ifndef AMPLORA_GAIN_TAGS_TEMPORARY_COPY_H
#define AMPLORA_GAIN_TAGS_TEMPORARY_COPY_H

#include <sys/stat.h>

#include <functional>
#include <string>

#include "support/unique_fd.h"

namespace amplora::gain {

using amplora::support::UniqueFd;

inline constexpr const char *kTemporaryMarker = ".amplora-tag-";

class TemporaryCopy {
public:
    TemporaryCopy() = default;
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy &) = delete;
    TemporaryCopy &operator=(const TemporaryCopy &) = delete;

    // Creates the file exclusively, readable by us alone, and copies the song into it. Each
    // name is given to `announce` (when set) before a file of that name is created.
    bool create(const std::string &song_path, int song_fd, const struct stat &song_status,
                const std::function<void(const std::string &)> &announce, std::string &error);

    int fd() const { return fd_.get(); }

    // Writes the copy through to the disk.
    bool sync(std::string &error);

    // Gives the copy the song's owner (when we are root; its group when we may), permissions,
    // extended attributes and, with `keep_times`, its access and modification times; syncs it;
    // renames it over the song unless the path no longer names the song as `song_status` saw
    // it (another file, or the same one written since); syncs the folder. False (and the copy
    // removed, the song as it was) on any failure before the rename. Once renamed, a folder
    // that cannot be synced is said in `warning`.
    bool replace(const std::string &song_path, int song_fd, const struct stat &song_status,
                 bool keep_times, std::string &error, std::string &warning);

private:
    bool copy_from(int song_fd, off_t size, std::string &error);
    bool take_attributes(int song_fd, const struct stat &song_status, bool keep_times,
                         std::string &error);

    UniqueFd fd_;
    std::string path_;  // empty once renamed or removed
};

}  // namespace amplora::gain

#endif
