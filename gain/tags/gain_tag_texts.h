// The texts of the gain tags a song gets, and whether a text already in the song says the same.
#ifndef AMPLORA_GAIN_TAGS_GAIN_TAG_TEXTS_H
#define AMPLORA_GAIN_TAGS_GAIN_TAG_TEXTS_H

#include <string>
#include <vector>

#include "gain_types.h"

namespace amplora_gain {

// The loudness R128 gains in Opus files are relative to (RFC 7845, section 5.2.1).
inline constexpr double kR128ReferenceLufs = -23.0;

enum class GainTagStyle {
    replaygain,  // REPLAYGAIN_{TRACK,ALBUM}_{GAIN,PEAK}: "-7.89 dB" and "0.988553"
    r128,        // R128_{TRACK,ALBUM}_GAIN: Q7.8 integers, no peaks (Opus)
};

enum class GainTagKind {
    gain_db,  // a gain to 2 decimals followed by " dB"
    peak,     // a linear peak to 6 decimals
    q78,      // a decimal integer in 1/256 dB
};

struct GainTag {
    std::string name;  // upper case, as written
    std::string text;
    GainTagKind kind;
};

struct GainTagSet {
    std::vector<GainTag> tags;
    std::string error;  // why the song gets no tags (a silent song has no gain); empty if it does
};

GainTagSet gain_tags_for(const GainValues &values, GainTagStyle style);

// True when `existing` holds the same value as `wanted` at the precision the tag is written
// with, so that a re-run does not rewrite a song whose tags a peer wrote as "-7.890 dB".
bool says_same_value(GainTagKind kind, const std::string &existing, const std::string &wanted);

}  // namespace amplora_gain

#endif
