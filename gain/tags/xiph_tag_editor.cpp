// Vorbis comments of FLAC, Ogg Vorbis, Ogg FLAC and Opus files. TagLib reads the file and, for
// Ogg, lays out the pages, but the comment is read and rendered here from its bytes, so that
// the fields that stay keep their names' case and their order (TagLib's XiphComment upper-cases
// and sorts them). A field written "replaygain_track_gain" is found and replaced too. An Opus
// header's output gain is never touched.
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>

#include <string_view>

#include "flac_comment_block.h"
#include "tag_editor.h"
#include "vorbis_comment_block.h"

namespace amplora_gain {
namespace {

class XiphEditor : public TagEditor {
public:
    using TagEditor::TagEditor;

    TagTexts texts(const std::vector<std::string> &names) const override {
        const VorbisComment *found = comment();
        return found ? vorbis_comment_texts(*found, names) : TagTexts{};
    }
    bool holds_stale(const GainTagSet &set) const override {
        const VorbisComment *found = comment();
        return found && holds_stale_field(*found, set);
    }
    void replace(const GainTagSet &set) override {
        if (VorbisComment *found = comment()) replace_gain_fields(*found, set);
    }
    // A comment that could not be read is not written over.
    bool save() override {
        const VorbisComment *found = comment();
        return found && write_comment(*found);
    }

protected:
    // The song's comment; nothing when it is damaged (or the file is not valid).
    virtual std::optional<VorbisComment> read_comment() const = 0;
    virtual bool write_comment(const VorbisComment &comment) = 0;

private:
    VorbisComment *comment() const {
        if (!read_) {
            read_ = true;
            if (valid()) comment_ = read_comment();
        }
        return comment_ ? &*comment_ : nullptr;
    }

    mutable bool read_ = false;
    mutable std::optional<VorbisComment> comment_;
};

class FlacEditor final : public XiphEditor {
public:
    explicit FlacEditor(TagLib::IOStream *stream)
        : XiphEditor(std::make_unique<TagLib::FLAC::File>(
              stream, TagLib::ID3v2::FrameFactory::instance())) {}

private:
    std::optional<VorbisComment> read_comment() const override {
        const std::optional<FlacCommentBlock> block = FlacCommentBlock::read(file());
        if (!block) return std::nullopt;
        return block->comment();
    }
    bool write_comment(const VorbisComment &comment) override {
        const std::optional<FlacCommentBlock> block = FlacCommentBlock::read(file());
        return block && block->write(file(), comment);
    }
};

// How each Ogg mapping frames its comment in the second packet.
enum class OggMapping { vorbis, opus, flac };

constexpr std::string_view kVorbisCommentMagic("\x03vorbis", 7);
constexpr std::string_view kOpusCommentMagic("OpusTags", 8);
constexpr unsigned char kFlacCommentBlockType = 4;

// The comment's bytes in the packet, or nothing when the packet is not a comment.
std::optional<std::string_view> comment_in_packet(OggMapping mapping, std::string_view packet) {
    switch (mapping) {
    case OggMapping::vorbis:
        if (!packet.starts_with(kVorbisCommentMagic)) return std::nullopt;
        return packet.substr(kVorbisCommentMagic.size());
    case OggMapping::opus:
        if (!packet.starts_with(kOpusCommentMagic)) return std::nullopt;
        return packet.substr(kOpusCommentMagic.size());
    case OggMapping::flac: {
        // A metadata block: type, then a 24-bit length that must be the rest of the packet.
        if (packet.size() < 4 ||
            (static_cast<unsigned char>(packet[0]) & 0x7f) != kFlacCommentBlockType)
            return std::nullopt;
        size_t length = 0;
        for (size_t i = 1; i < 4; ++i)
            length = (length << 8) | static_cast<unsigned char>(packet[i]);
        if (length != packet.size() - 4) return std::nullopt;
        return packet.substr(4);
    }
    }
    return std::nullopt;
}

// The packet that holds `comment` in place of the old one, or nothing when it cannot.
std::optional<std::string> packet_with(OggMapping mapping, std::string_view old_packet,
                                       const VorbisComment &comment) {
    const std::string data = render_vorbis_comment(comment);
    switch (mapping) {
    case OggMapping::vorbis: return std::string(kVorbisCommentMagic) + data;
    case OggMapping::opus: return std::string(kOpusCommentMagic) + data;
    case OggMapping::flac: {
        if (data.size() > 0xffffff) return std::nullopt;
        std::string packet(1, old_packet[0]);  // the type and the last-block flag
        packet.push_back(static_cast<char>((data.size() >> 16) & 0xff));
        packet.push_back(static_cast<char>((data.size() >> 8) & 0xff));
        packet.push_back(static_cast<char>(data.size() & 0xff));
        return packet + data;
    }
    }
    return std::nullopt;
}

// Every mapping puts the comment in the second packet (Ogg FLAC: the first header packet
// after the stream's own, which must be the comment block).
constexpr unsigned kCommentPacket = 1;

class OggEditor final : public XiphEditor {
public:
    OggEditor(std::unique_ptr<TagLib::Ogg::File> file, OggMapping mapping)
        : XiphEditor(std::move(file)), ogg_(static_cast<TagLib::Ogg::File &>(TagEditor::file())),
          mapping_(mapping) {}

private:
    std::optional<VorbisComment> read_comment() const override {
        const TagLib::ByteVector packet = ogg_.packet(kCommentPacket);
        const auto data =
            comment_in_packet(mapping_, std::string_view(packet.data(), packet.size()));
        if (!data) return std::nullopt;
        return parse_vorbis_comment(*data);
    }
    bool write_comment(const VorbisComment &comment) override {
        const TagLib::ByteVector old_packet = ogg_.packet(kCommentPacket);
        const std::string_view old_bytes(old_packet.data(), old_packet.size());
        if (!comment_in_packet(mapping_, old_bytes)) return false;
        const std::optional<std::string> packet = packet_with(mapping_, old_bytes, comment);
        if (!packet) return false;
        ogg_.setPacket(kCommentPacket,
                       TagLib::ByteVector(packet->data(), static_cast<unsigned>(packet->size())));
        // The base class writes the packets set; each format's own save would render its
        // XiphComment over ours first.
        return ogg_.TagLib::Ogg::File::save();
    }

    TagLib::Ogg::File &ogg_;
    OggMapping mapping_;
};

}  // namespace

std::unique_ptr<TagEditor> open_xiph_editor(SongContainer container, TagLib::IOStream *stream) {
    switch (container) {
    case SongContainer::flac: return std::make_unique<FlacEditor>(stream);
    case SongContainer::ogg_vorbis:
        return std::make_unique<OggEditor>(std::make_unique<TagLib::Ogg::Vorbis::File>(stream),
                                           OggMapping::vorbis);
    case SongContainer::ogg_opus:
        return std::make_unique<OggEditor>(std::make_unique<TagLib::Ogg::Opus::File>(stream),
                                           OggMapping::opus);
    case SongContainer::ogg_flac:
        return std::make_unique<OggEditor>(std::make_unique<TagLib::Ogg::FLAC::File>(stream),
                                           OggMapping::flac);
    default: return nullptr;
    }
}

}  // namespace amplora_gain
