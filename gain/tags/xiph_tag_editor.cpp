// Vorbis comments of FLAC, Ogg Vorbis, Ogg FLAC and Opus files. TagLib reads the file and, for
// Ogg, lays out the pages, but the comment is read and rendered here from its bytes, so that
// the fields that stay keep their names' case and their order (TagLib's XiphComment upper-cases
// and sorts them). A field written "replaygain_track_gain" is found and replaced too. An Opus
// header's output gain is changed only when the set says so.
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>

#include <cstdint>
#include <string_view>

#include "flac_comment_block.h"
#include "tag_editor.h"
#include "vorbis_comment_block.h"

namespace amplora::gain {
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
        header_written_ = !set.opus_header_delta_q78 || *set.opus_header_delta_q78 == 0 ||
                          add_output_gain(*set.opus_header_delta_q78);
    }
    // A comment that could not be read is not written over.
    bool save() override {
        const VorbisComment *found = comment();
        return found && header_written_ && write_comment(*found);
    }

protected:
    // The song's comment; nothing when it is damaged (or the file is not valid).
    virtual std::optional<VorbisComment> read_comment() const = 0;
    virtual bool write_comment(const VorbisComment &comment) = 0;
    // Adds to an Opus header's output gain; false where there is none to change.
    virtual bool add_output_gain(int) { return false; }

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
    bool header_written_ = true;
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
enum class OggMapping { kVorbis, kOpus, kFlac };

constexpr std::string_view kVorbisCommentMagic("\x03vorbis", 7);
constexpr std::string_view kOpusCommentMagic("OpusTags", 8);
constexpr unsigned char kFlacCommentBlockType = 4;

// The comment's bytes in the packet, or nothing when the packet is not a comment.
std::optional<std::string_view> comment_in_packet(OggMapping mapping, std::string_view packet) {
    switch (mapping) {
    case OggMapping::kVorbis:
        if (!packet.starts_with(kVorbisCommentMagic)) return std::nullopt;
        return packet.substr(kVorbisCommentMagic.size());
    case OggMapping::kOpus:
        if (!packet.starts_with(kOpusCommentMagic)) return std::nullopt;
        return packet.substr(kOpusCommentMagic.size());
    case OggMapping::kFlac: {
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
    case OggMapping::kVorbis: return std::string(kVorbisCommentMagic) + data;
    case OggMapping::kOpus: return std::string(kOpusCommentMagic) + data;
    case OggMapping::kFlac: {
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

// The identification header of an Opus stream (RFC 7845, section 5.1): its output gain, a
// little-endian Q7.8 number of dB, at bytes 16 and 17.
constexpr std::string_view kOpusHeadMagic("OpusHead", 8);
constexpr size_t kOpusHeadSize = 19;
constexpr size_t kOutputGainAt = 16;

std::optional<int> output_gain_of(const TagLib::ByteVector &packet) {
    const std::string_view bytes(packet.data(), packet.size());
    if (bytes.size() < kOpusHeadSize || !bytes.starts_with(kOpusHeadMagic)) return std::nullopt;
    const auto low = static_cast<unsigned char>(bytes[kOutputGainAt]);
    const auto high = static_cast<unsigned char>(bytes[kOutputGainAt + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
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

    std::optional<int> opus_output_gain() const override {
        if (mapping_ != OggMapping::kOpus) return std::nullopt;
        return output_gain_of(ogg_.packet(0));
    }
    bool add_output_gain(int delta) override {
        if (mapping_ != OggMapping::kOpus) return false;
        TagLib::ByteVector head = ogg_.packet(0);
        const std::optional<int> gain = output_gain_of(head);
        if (!gain || *gain + delta < INT16_MIN || *gain + delta > INT16_MAX) return false;
        const auto written = static_cast<uint16_t>(static_cast<int16_t>(*gain + delta));
        head[kOutputGainAt] = static_cast<char>(written & 0xff);
        head[kOutputGainAt + 1] = static_cast<char>(written >> 8);
        ogg_.setPacket(0, head);
        return true;
    }

    TagLib::Ogg::File &ogg_;
    OggMapping mapping_;
};

}  // namespace

std::unique_ptr<TagEditor> open_xiph_editor(SongContainer container, TagLib::IOStream *stream) {
    switch (container) {
    case SongContainer::kFlac: return std::make_unique<FlacEditor>(stream);
    case SongContainer::kOggVorbis:
        return std::make_unique<OggEditor>(std::make_unique<TagLib::Ogg::Vorbis::File>(stream),
                                           OggMapping::kVorbis);
    case SongContainer::kOggOpus:
        return std::make_unique<OggEditor>(std::make_unique<TagLib::Ogg::Opus::File>(stream),
                                           OggMapping::kOpus);
    case SongContainer::kOggFlac:
        return std::make_unique<OggEditor>(std::make_unique<TagLib::Ogg::FLAC::File>(stream),
                                           OggMapping::kFlac);
    default: return nullptr;
    }
}

}  // namespace amplora::gain
