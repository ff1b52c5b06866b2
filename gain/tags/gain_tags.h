// Writes ReplayGain tags with TagLib, into a copy of the song that then replaces it atomically,
// so that a run killed at any point leaves the song as it was or fully tagged.
#ifndef AMPLORA_GAIN_TAGS_GAIN_TAGS_H
#define AMPLORA_GAIN_TAGS_GAIN_TAGS_H

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "gain_types.h"

namespace amplora::gain {

enum class TagOutcome {
    kWritten,      // the song was replaced by its tagged copy
    kUnchanged,    // its tags already held these values (to 2 decimals): nothing written
    kWouldWrite,   // dry run: these tags would be written
    kUnsupported,  // the container has no tags (ADTS): `reason` says so
    kRefused,      // left alone: `reason` says why (read-only, hard-linked, a link, ...)
    kFailed,       // could not be written: `reason` says why; the song is as it was
};

struct TagOptions {
    bool dry_run = false;         // only say what would be written
    bool preserve_mtime = false;  // the tagged song keeps its access and modification times
    // The song as its measurement opened it (SongMeasurement::identity): the tags are written
    // only while the path still names that file, unchanged. Unset: the file as the writer
    // opens it.
    std::optional<FileIdentity> measured;
    // Told the path of the temporary copy before the copy is created, so that whoever runs
    // the writer can remove a copy that a killed writer left.
    std::function<void(const std::string &path)> announce_copy;
    // The style of the tags written: REPLAYGAIN_* names in lower case, and the ID3v2 version
    // (3 or 4; 0 keeps the song's).
    bool lowercase_names = false;
    int id3v2_version = 0;
    // Where an Opus song's gain goes: R128 tags alone, the header's output gain alone (which
    // every decoder applies), or both (the tags then relative to the new header).
    enum class OpusGain { kTags, kHeader, kBoth };
    OpusGain opus_gain = OpusGain::kTags;
};

struct TagReport {
    TagOutcome outcome = TagOutcome::kFailed;
    std::string reason;
    // The tags this song gets (name -> text as written), e.g. "REPLAYGAIN_TRACK_GAIN" ->
    // "-7.89 dB"; for Opus "R128_TRACK_GAIN" -> "-1234". Filled for every outcome that got
    // as far as choosing them.
    std::map<std::string, std::string> tags;
};

// `codec` is the FFmpeg decoder name of the song's audio stream (SongFormat::codec): it tells
// an Opus stream from a Vorbis one in an Ogg file, and ADTS from MP4.
TagReport write_gain_tags(const std::string &path, const std::string &codec,
                          const GainValues &values, const TagOptions &options);

// Removes every gain tag of ours and of other tools (the names gain_tags_removal_set() lists)
// through the same proven copy, and nothing else: `written` once removed, `unchanged` when the
// song held none, `would_write` in a dry run.
TagReport remove_gain_tags(const std::string &path, const std::string &codec,
                           const TagOptions &options);

// Whether a song already holds what a tag write in this mode would leave: each gain tag of
// the mode (the track's, and with `album` the album's too) with a value, and no stale gain.
struct GainTagCheck {
    bool complete = false;
    std::string reason;  // why the tags could not be read, when they could not
};
GainTagCheck check_gain_tags(const std::string &path, const std::string &codec, bool album);

// "written", "unchanged", "dry-run", "unsupported", "refused", "failed": the names reports use.
inline const char *tag_outcome_name(TagOutcome outcome) {
    switch (outcome) {
    case TagOutcome::kWritten: return "written";
    case TagOutcome::kUnchanged: return "unchanged";
    case TagOutcome::kWouldWrite: return "dry-run";
    case TagOutcome::kUnsupported: return "unsupported";
    case TagOutcome::kRefused: return "refused";
    case TagOutcome::kFailed: return "failed";
    }
    return "failed";
}

}  // namespace amplora::gain

#endif
