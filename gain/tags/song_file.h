// Opening a song for tagging and deciding whether it may be replaced by a tagged copy.
#ifndef AMPLORA_GAIN_TAGS_SONG_FILE_H
#define AMPLORA_GAIN_TAGS_SONG_FILE_H

#include <sys/stat.h>

#include <optional>
#include <string>

#include "gain_tags.h"
#include "support/unique_fd.h"

namespace amplora::gain {

using amplora::support::UniqueFd;

struct Refusal {
    TagOutcome outcome;
    std::string reason;
};

struct OpenSong {
    UniqueFd fd;  // read only
    struct stat status = {};
};

// Opens a regular file without following a symbolic link; the refusal says why it will not.
std::optional<Refusal> open_song(const std::string &path, OpenSong &song);

// A tagged copy renamed over the song must not split hard links, undo the user's read-only
// mark, give the song another owner, or fail half way on a read-only filesystem.
std::optional<Refusal> check_replaceable(const std::string &path, const OpenSong &song);

// The folder of `path` ("." for a bare name) and the name in it.
std::string folder_of(const std::string &path);
std::string name_in_folder(const std::string &path);

}  // namespace amplora::gain

#endif
