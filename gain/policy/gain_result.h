// What the gain command knows of one song once a worker is done with it: the measurement (or,
// for a removal or a skip, what the container holds), the album's, and what became of its tags.
// Gains are not kept here: they follow from the loudness and the run's target (gain_policy.h),
// so that a result measured for one target reports right for another.
#ifndef AMPLORA_GAIN_POLICY_GAIN_RESULT_H
#define AMPLORA_GAIN_POLICY_GAIN_RESULT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gain_types.h"

namespace amplora::gain {

// Which version of a file a result answers for; a tag write replaces the file, so the inode
// tells a rewritten song from one whose size and modification time were kept.
struct FileStamp {
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileStamp &) const = default;
};

struct AlbumLoudness {
    Loudness loudness;
    // How many songs it was measured over: an album that lost a song is measured again.
    int64_t songs = 0;
};

struct GainResult {
    enum class Kind {
        kMeasured,  // loudness and format from a measurement
        kRemoved,   // gain tags removed: format only
        kSkipped,   // already tagged: format only
    };
    Kind kind = Kind::kMeasured;
    SongFormat format;
    Loudness loudness;  // measured only
    std::optional<AlbumLoudness> album;
    // The tags' outcome as reports name it ("written", "unchanged", "removed", "skipped
    // (tagged)", ...); empty when the run writes no tags.
    std::string tags;
    std::map<std::string, std::string> tag_values;  // name -> text, as the writer chose them
    std::string tag_reason;
    // The file as this result found or left it (after a write, the new file).
    std::optional<FileStamp> stamp;
};

inline std::optional<FileStamp> stamp_of(const std::optional<FileIdentity> &identity) {
    if (!identity) return std::nullopt;
    return FileStamp{identity->inode, identity->size,
                     identity->mtime_s * 1'000'000'000 + identity->mtime_ns};
}

}  // namespace amplora::gain

#endif
