// The VORBIS_COMMENT metadata block of a native FLAC file, read and written in place through
// TagLib's stream. TagLib's own save renders every metadata block anew, moves the comment
// after the others and resizes the padding; this changes the comment block alone, in the
// PADDING block after it when it fits, and moves the audio only when it does not.
#ifndef AMPLORA_GAIN_TAGS_FLAC_COMMENT_BLOCK_H
#define AMPLORA_GAIN_TAGS_FLAC_COMMENT_BLOCK_H

#include <cstdint>
#include <optional>
#include <vector>

#include "vorbis_comment_block.h"

namespace TagLib {
class File;
}

namespace amplora::gain {

class FlacCommentBlock {
public:
    // The metadata blocks of `file`; nothing when they run past its end or do not start with
    // STREAMINFO.
    static std::optional<FlacCommentBlock> read(TagLib::File &file);

    // The file's comment; an empty one when it has none; nothing when it is damaged.
    const std::optional<VorbisComment> &comment() const { return comment_; }
    // Writes `comment` as the file's comment block; false when it does not fit a block.
    bool write(TagLib::File &file, const VorbisComment &comment) const;

private:
    struct Block {
        long offset = 0;  // of its 4-byte header
        uint8_t type = 0;
        bool last = false;
        uint32_t length = 0;  // of its data
        long end() const { return offset + 4 + static_cast<long>(length); }
    };

    std::vector<Block> blocks_;
    std::optional<size_t> comment_at_;  // index in blocks_
    std::optional<VorbisComment> comment_;
};

}  // namespace amplora::gain

#endif
