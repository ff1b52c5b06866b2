// The texts of the gain tags a song gets, the gains of other tools that go with them, and
// whether a text already in the song says the same.
#ifndef AMPLORA_GAIN_TAGS_GAIN_TAG_TEXTS_H
#define AMPLORA_GAIN_TAGS_GAIN_TAG_TEXTS_H

#include <string>
#include <string_view>
#include <vector>

#include "gain_types.h"

namespace amplora::gain {

// The loudness R128 gains in Opus files are relative to (RFC 7845, section 5.2.1).
inline constexpr double kR128ReferenceLufs = -23.0;

enum class GainTagStyle {
    kReplaygain,  // REPLAYGAIN_{TRACK,ALBUM}_{GAIN,PEAK}: "-7.89 dB" and "0.988553"
    kR128,        // R128_{TRACK,ALBUM}_GAIN: Q7.8 integers, no peaks (Opus)
};

enum class GainTagKind {
    kGainDb,  // a gain to 2 decimals followed by " dB"
    kPeak,    // a linear peak to 6 decimals
    kQ78,     // a decimal integer in 1/256 dB
};

struct GainTag {
    std::string name;  // upper case, as written
    std::string text;
    GainTagKind kind;
};

// The gain values a player could apply in place of the set's tags: an earlier run's album gain
// in track mode, other tools' frames and items, the reference loudness after which some
// players ignore every gain. The editors remove them and keep every other field, above all
// mp3gain's MP3GAIN_UNDO and MP3GAIN_MINMAX, which undo its edits of the audio frames.
struct StaleGains {
    std::vector<std::string> names;     // whole field names, upper case, matched in any case
    std::vector<std::string> prefixes;  // name prefixes, upper case, matched in any case
    bool rva2_frames = false;           // every ID3v2 RVA2 (relative volume) frame
    bool ape_replaygain = false;        // every REPLAYGAIN_* item of an MP3 file's APEv2 tag

    // Whether a field of this name (Vorbis comment, TXXX description, MP4 freeform or ASF
    // attribute name) is stale.
    bool holds_name(std::string_view name) const;
    // Whether an item of this key in an MP3 file's APEv2 tag is stale.
    bool holds_ape_item(std::string_view key) const;
};

struct GainTagSet {
    std::vector<GainTag> tags;
    // How the tags are written: REPLAYGAIN_* names in lower case (names are matched in any
    // case all the same), and the ID3v2 version of a tag that is written (3 or 4; 0: the one
    // the song's tag has, 2.4 for a new one).
    bool lowercase_names = false;
    int id3v2_version = 0;
    // Added to an Opus header's output gain (1/256 dB), which every decoder applies; unset:
    // the header is left alone.
    std::optional<int> opus_header_delta_q78;
    // The name a tag is written with.
    std::string written_name(const GainTag &tag) const;
    StaleGains stale;   // removed wherever the tags are written
    std::string error;  // why the song gets no tags (a silent song has no gain); empty if it does
};

GainTagSet gain_tags_for(const GainValues &values, GainTagStyle style);

// No tags, and every gain tag of ours and of other tools stale: what removing a song's gains
// writes.
GainTagSet gain_tags_removal_set();

// True when `existing` holds the same value as `wanted` at the precision the tag is written
// with, so that a re-run does not rewrite a song whose tags a peer wrote as "-7.890 dB".
bool says_same_value(GainTagKind kind, const std::string &existing, const std::string &wanted);

// True when `existing` reads as a value of the kind (a gain with or without " dB", a peak, a
// Q7.8 integer), whatever the value.
bool reads_as_value(GainTagKind kind, const std::string &existing);

}  // namespace amplora::gain

#endif
