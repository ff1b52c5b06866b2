// TXXX frames in the ID3v2 tag of MP3 files and of the ID3 chunk of WAV and AIFF files. The
// tag keeps its ID3v2 version (2.3 stays 2.3; TagLib writes no 2.2, so that becomes 2.3), a new
// one is 2.4; APEv2 and ID3v1 tags are never written or removed.
#include <taglib/aifffile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include "tag_editor.h"

namespace amplora_gain {
namespace {

TagLib::ID3v2::Version version_to_keep(const TagLib::ID3v2::Tag *existing) {
    if (!existing) return TagLib::ID3v2::v4;
    return existing->header()->majorVersion() == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
}

std::vector<TagLib::ID3v2::UserTextIdentificationFrame *>
user_text_frames(const TagLib::ID3v2::Tag *tag, const std::string &name) {
    std::vector<TagLib::ID3v2::UserTextIdentificationFrame *> frames;
    if (!tag) return frames;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("TXXX")) {
        auto *text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (text && upper_name(text->description()) == name) frames.push_back(text);
    }
    return frames;
}

TagTexts id3v2_texts(const TagLib::ID3v2::Tag *tag, const std::vector<std::string> &names) {
    TagTexts texts;
    for (const std::string &name : names) {
        for (const auto *frame : user_text_frames(tag, name)) {
            // The first field is the description; the values follow it.
            const TagLib::StringList fields = frame->fieldList();
            for (unsigned i = 1; i < fields.size(); ++i)
                texts[name].push_back(fields[i].to8Bit(true));
            if (fields.size() < 2) texts[name].emplace_back();
        }
    }
    return texts;
}

void replace_in_id3v2(TagLib::ID3v2::Tag *tag, const std::vector<GainTag> &tags) {
    if (!tag) return;
    for (const GainTag &gain_tag : tags) {
        for (auto *frame : user_text_frames(tag, gain_tag.name)) tag->removeFrame(frame, true);
        // The texts are ASCII: Latin-1 reads the same in every ID3v2 version.
        auto frame =
            std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::Latin1);
        frame->setDescription(gain_tag.name);
        frame->setText(gain_tag.text);
        tag->addFrame(frame.release());
    }
}

class MpegEditor final : public TagEditor {
public:
    explicit MpegEditor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::MPEG::File>(stream,
                                                         TagLib::ID3v2::FrameFactory::instance())),
          mpeg_(static_cast<TagLib::MPEG::File &>(file())),
          version_(version_to_keep(mpeg_.hasID3v2Tag() ? mpeg_.ID3v2Tag() : nullptr)) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        return id3v2_texts(mpeg_.hasID3v2Tag() ? mpeg_.ID3v2Tag() : nullptr, names);
    }
    bool holds_stale(const GainTagSet &) const override { return false; }
    void replace(const GainTagSet &set) override {
        const std::vector<GainTag> &tags = set.tags;
        replace_in_id3v2(mpeg_.ID3v2Tag(true), tags);
    }
    bool save() override {
        return mpeg_.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version_,
                          TagLib::File::DoNotDuplicate);
    }

private:
    TagLib::MPEG::File &mpeg_;
    TagLib::ID3v2::Version version_;
};

// FFmpeg keeps the ID3 chunk of a WAV file only when no INFO list or bext chunk gave it
// metadata first; TagLib's INFO tag misses the bext chunk, so the chunks are walked.
bool has_metadata_ffmpeg_prefers(TagLib::File &file) {
    const long length = file.length();
    long offset = 12;
    while (offset + 8 <= length) {
        file.seek(offset);
        const TagLib::ByteVector header = file.readBlock(12);
        if (header.size() < 8) break;
        const TagLib::ByteVector id = header.mid(0, 4);
        const long size = static_cast<long>(header.toUInt(4, 4, false));
        if (id == "bext" || (id == "LIST" && size > 4 && header.mid(8, 4) == "INFO")) return true;
        offset += 8 + size + (size & 1);
    }
    return false;
}

class WavEditor final : public TagEditor {
public:
    explicit WavEditor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::RIFF::WAV::File>(stream)),
          wav_(static_cast<TagLib::RIFF::WAV::File &>(file())),
          version_(version_to_keep(wav_.hasID3v2Tag() ? wav_.ID3v2Tag() : nullptr)) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        return id3v2_texts(wav_.ID3v2Tag(), names);
    }
    bool holds_stale(const GainTagSet &) const override { return false; }
    void replace(const GainTagSet &set) override {
        const std::vector<GainTag> &tags = set.tags;
        replace_in_id3v2(wav_.ID3v2Tag(), tags);
    }
    // The RIFF INFO chunk is left as it is.
    bool save() override {
        return wav_.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version_);
    }
    std::string unreadable_reason() const override {
        if (!has_metadata_ffmpeg_prefers(file())) return {};
        return "tags not supported in WAV files with INFO or bext metadata: FFmpeg-based "
               "players ignore an ID3 chunk beside it";
    }

private:
    TagLib::RIFF::WAV::File &wav_;
    TagLib::ID3v2::Version version_;
};

class AiffEditor final : public TagEditor {
public:
    explicit AiffEditor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::RIFF::AIFF::File>(stream)),
          aiff_(static_cast<TagLib::RIFF::AIFF::File &>(file())),
          version_(version_to_keep(aiff_.hasID3v2Tag() ? aiff_.tag() : nullptr)) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        return id3v2_texts(aiff_.tag(), names);
    }
    void replace(const GainTagSet &set) override { replace_in_id3v2(aiff_.tag(), set.tags); }
    bool holds_stale(const GainTagSet &) const override { return false; }
    bool save() override { return aiff_.save(version_); }

private:
    TagLib::RIFF::AIFF::File &aiff_;
    TagLib::ID3v2::Version version_;
};

}  // namespace

std::unique_ptr<TagEditor> open_id3v2_editor(SongContainer container, TagLib::IOStream *stream) {
    switch (container) {
    case SongContainer::mpeg: return std::make_unique<MpegEditor>(stream);
    case SongContainer::wav: return std::make_unique<WavEditor>(stream);
    case SongContainer::aiff: return std::make_unique<AiffEditor>(stream);
    default: return nullptr;
    }
}

}  // namespace amplora_gain
