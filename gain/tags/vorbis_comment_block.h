// A Vorbis comment (the tags of FLAC, Ogg Vorbis, Ogg FLAC and Opus) kept as its bytes are, so
// that writing the gains changes no other field: TagLib's own rendering upper-cases every name,
// sorts the fields and drops those it cannot parse.
#ifndef AMPLORA_GAIN_TAGS_VORBIS_COMMENT_BLOCK_H
#define AMPLORA_GAIN_TAGS_VORBIS_COMMENT_BLOCK_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gain_tag_texts.h"
#include "tag_editor.h"

namespace amplora::gain {

struct VorbisComment {
    std::string vendor;
    std::vector<std::string> fields;  // "NAME=value", each as stored
    // What follows the fields in the packet or block: Vorbis's framing bit, the binary data
    // an Opus comment packet may carry.
    std::string trailing;
};

// The comment in `bytes` (no packet or block header); nothing when a length runs past the end.
std::optional<VorbisComment> parse_vorbis_comment(std::string_view bytes);
std::string render_vorbis_comment(const VorbisComment &comment);

// The values of the fields of each name, the name matched in any case.
TagTexts vorbis_comment_texts(const VorbisComment &comment, const std::vector<std::string> &names);
// Whether a field is one of the set's stale gains.
bool holds_stale_field(const VorbisComment &comment, const GainTagSet &set);
// Drops the fields of the set's names and its stale gains, and adds its tags after the fields
// that stay, which keep their order and case.
void replace_gain_fields(VorbisComment &comment, const GainTagSet &set);

}  // namespace amplora::gain

#endif
