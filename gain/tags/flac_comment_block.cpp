/*
 * Walks the chain of metadata blocks in a FLAC stream, keeps each block's place, length and last
 * flag, and uses that map to swap in a new comment with one insert. Reading parses the first
 * comment block. Writing replaces that block, or goes right after STREAMINFO when there was none,
 * and lets padding directly behind absorb the change in size if it can. A write does not update
 * the map, so another write needs a fresh read.
 */
#include "flac_comment_block.h"

#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

#include <string>
#include <string_view>

namespace amplora::gain {
namespace {

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kPadding = 1;
constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kInvalidType = 127;
constexpr uint8_t kLastBlockFlag = 0x80;
constexpr uint32_t kMaxBlockLength = 0xffffff;

// Where "fLaC" must stand: after an ID3v2 tag, if the file starts with one, as FFmpeg reads it.
std::optional<long> stream_start(TagLib::File &file) {
    file.seek(0);
    const TagLib::ByteVector header = file.readBlock(10);
    if (header.size() < 10 || !header.startsWith("ID3")) return 0;
    long size = 0;
    for (int i = 6; i < 10; ++i) {
        const auto byte = static_cast<unsigned char>(header[i]);
        // Each size byte carries seven bits, so a set high bit means this is no valid size. Bytes
        // 0, 0, 2, 1 give 2 * 128 + 1 = 257.
        if (byte & 0x80) return std::nullopt;
        size = (size << 7) | byte;
    }
    const bool has_footer = (static_cast<unsigned char>(header[5]) & 0x10) != 0;
    return 10 + size + (has_footer ? 10 : 0);
}

// The length is stored as 24 bits, high byte first, so callers must keep it within
// kMaxBlockLength. A last comment block of 300 bytes gives 84 00 01 2c.
std::string block_header(uint8_t type, bool last, size_t length) {
    std::string header(4, '\0');
    header[0] = static_cast<char>(type | (last ? kLastBlockFlag : 0));
    header[1] = static_cast<char>((length >> 16) & 0xff);
    header[2] = static_cast<char>((length >> 8) & 0xff);
    header[3] = static_cast<char>(length & 0xff);
    return header;
}

TagLib::ByteVector bytes_of(const std::string &text) {
    return {text.data(), static_cast<unsigned>(text.size())};
}

}  // namespace

std::optional<FlacCommentBlock> FlacCommentBlock::read(TagLib::File &file) {
    const std::optional<long> start = stream_start(file);
    const long length = file.length();
    if (!start || *start + 4 > length) return std::nullopt;
    file.seek(*start);
    if (file.readBlock(4) != "fLaC") return std::nullopt;

    FlacCommentBlock found;
    for (long offset = *start + 4;;) {
        file.seek(offset);
        const TagLib::ByteVector header = file.readBlock(4);
        if (header.size() < 4) return std::nullopt;
        Block block;
        block.offset = offset;
        block.type = static_cast<uint8_t>(header[0] & 0x7f);
        block.last = (static_cast<unsigned char>(header[0]) & kLastBlockFlag) != 0;
        block.length = header.toUInt(1, 3, true);
        if (block.type == kInvalidType || block.end() > length) return std::nullopt;
        // Ensures that a successful read has at least one block and that index 0 is STREAMINFO,
        // which write() relies on when there is no comment.
        if (found.blocks_.empty() && block.type != kStreamInfo) return std::nullopt;
        if (block.type == kVorbisComment && !found.comment_at_) {
            // Taken before the push_back below, so it is the index this block is about to get.
            // Later comment blocks stay in the list but are not parsed.
            found.comment_at_ = found.blocks_.size();
            const TagLib::ByteVector data = file.readBlock(block.length);
            if (data.size() != block.length) return std::nullopt;
            found.comment_ = parse_vorbis_comment(std::string_view(data.data(), data.size()));
        }
        found.blocks_.push_back(block);
        offset = block.end();
        if (block.last) break;
    }
    if (!found.comment_at_) found.comment_ = VorbisComment{};
    return found;
}

bool FlacCommentBlock::write(TagLib::File &file, const VorbisComment &comment) const {
    const std::string data = render_vorbis_comment(comment);
    // Checked before anything is written, so a refusal leaves the file as it was.
    if (data.size() > kMaxBlockLength) return false;
    const auto new_length = static_cast<uint32_t>(data.size());

    // The block that is replaced, or STREAMINFO that a new comment follows, and the padding
    // after it that can take up the difference.
    const size_t at = comment_at_.value_or(0);
    const Block &before = blocks_[at];
    const Block *padding =
        at + 1 < blocks_.size() && blocks_[at + 1].type == kPadding ? &blocks_[at + 1] : nullptr;
    const uint32_t room = comment_at_ ? before.length : 0;

    std::string bytes;
    const long replaced_from = comment_at_ ? before.offset : before.end();
    long replaced_to = before.end();
    // With an old comment both headers are already there; without one, the new 4-byte header must
    // come out of the padding. Replacing 100 bytes by 120 before 50 of padding leaves 30, and the
    // total stays 158 bytes with headers, so the audio does not move.
    if (padding && new_length + (comment_at_ ? 0u : 4u) <= room + padding->length) {
        const uint32_t left = room + padding->length - new_length - (comment_at_ ? 0u : 4u);
        bytes = block_header(kVorbisComment, false, new_length) + data +
                block_header(kPadding, padding->last, left) + std::string(left, '\0');
        replaced_to = padding->end();
    } else if (comment_at_) {
        bytes = block_header(kVorbisComment, before.last, new_length) + data;
    } else {
        // A new block after a STREAMINFO that was the last one takes over its flag.
        if (before.last) {
            // Overwrites four bytes in place, so the insert position below still holds.
            // `before.last` keeps the value that was read and passes the flag to the new block.
            file.seek(before.offset);
            file.writeBlock(bytes_of(block_header(kStreamInfo, false, before.length)));
        }
        bytes = block_header(kVorbisComment, before.last, new_length) + data;
    }
    // Without an old comment or usable padding the replaced range is empty, and this is a pure
    // insertion.
    file.insert(bytes_of(bytes), static_cast<unsigned long>(replaced_from),
                static_cast<unsigned long>(replaced_to - replaced_from));
    return true;
}

}  // namespace amplora::gain
