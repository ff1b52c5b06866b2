// TXXX frames in the ID3v2 tag of MP3 files and of the ID3 chunk of WAV and AIFF files. The
// tag keeps its ID3v2 version (2.3 stays 2.3; TagLib writes no 2.2, so that becomes 2.3), a new
// one is 2.4. Stale gains go with it: TXXX frames of other gain names, RVA2 frames, and the
// REPLAYGAIN_* items of an MP3 file's APEv2 tag, which is rewritten only for them. No APEv2 or
// ID3v1 tag is ever added or removed.
#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <algorithm>

#include "tag_editor.h"

namespace amplora::gain {
namespace {

// The version a tag is written in: the set's when it names one.
TagLib::ID3v2::Version version_for(const GainTagSet &set, TagLib::ID3v2::Version kept) {
    if (set.id3v2_version == 3) return TagLib::ID3v2::v3;
    if (set.id3v2_version == 4) return TagLib::ID3v2::v4;
    return kept;
}

// Each editor passes null when the file had no ID3v2 tag and stores the answer at construction,
// before replace() can create or change one. Major versions 2 and 3 both end up as v3; only a 4
// gives v4.
TagLib::ID3v2::Version version_to_keep(const TagLib::ID3v2::Tag *existing) {
    if (!existing) return TagLib::ID3v2::v4;
    return existing->header()->majorVersion() == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
}

// Finds the frames whose description equals `name` in any letter case. Only the description is
// upper-cased here, so `name` has to arrive in upper case. The tag still owns the frames: a
// pointer is good until its frame is removed.
std::vector<TagLib::ID3v2::UserTextIdentificationFrame *>
user_text_frames(const TagLib::ID3v2::Tag *tag, const std::string &name) {
    std::vector<TagLib::ID3v2::UserTextIdentificationFrame *> frames;
    if (!tag) return frames;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("TXXX")) {
        // A frame listed under this id need not be of this class, for instance when TagLib could
        // not parse its content; such frames are skipped.
        auto *text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (text && upper_name(text->description()) == name) frames.push_back(text);
    }
    return frames;
}

// Gathers the values of all frames with the same name into one list, so two TXXX frames for one
// gain give two entries. holds_values() wants exactly one and so reports a difference, which leads
// to a rewrite. A name without a frame gets no key at all.
TagTexts id3v2_texts(const TagLib::ID3v2::Tag *tag, const std::vector<std::string> &names) {
    TagTexts texts;
    for (const std::string &name : names) {
        for (const auto *frame : user_text_frames(tag, name)) {
            // The first field is the description; the values follow it.
            const TagLib::StringList fields = frame->fieldList();
            // With the fields {"REPLAYGAIN_TRACK_GAIN", "-7.89 dB"} the loop starts at index 1 and
            // stores only "-7.89 dB".
            for (unsigned i = 1; i < fields.size(); ++i)
                texts[name].push_back(fields[i].to8Bit(true));
            // A frame with no value still counts as present, as one empty text.
            if (fields.size() < 2) texts[name].emplace_back();
        }
    }
    return texts;
}

bool is_set_name(const std::string &name, const GainTagSet &set) {
    return std::any_of(set.tags.begin(), set.tags.end(),
                       [&name](const GainTag &tag) { return tag.name == name; });
}

// The frames of other gains than the set's own.
std::vector<TagLib::ID3v2::Frame *> stale_frames(const TagLib::ID3v2::Tag *tag,
                                                 const GainTagSet &set) {
    std::vector<TagLib::ID3v2::Frame *> frames;
    if (!tag) return frames;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("TXXX")) {
        const auto *text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (!text) continue;
        const std::string name = upper_name(text->description());
        if (!is_set_name(name, set) && set.stale.holds_name(name)) frames.push_back(frame);
    }
    if (set.stale.rva2_frames)
        for (TagLib::ID3v2::Frame *frame : tag->frameList("RVA2")) frames.push_back(frame);
    return frames;
}

void replace_in_id3v2(TagLib::ID3v2::Tag *tag, const GainTagSet &set) {
    if (!tag) return;
    for (TagLib::ID3v2::Frame *frame : stale_frames(tag, set)) tag->removeFrame(frame, true);
    for (const GainTag &gain_tag : set.tags) {
        for (auto *frame : user_text_frames(tag, gain_tag.name)) tag->removeFrame(frame, true);
        // The texts are ASCII: Latin-1 reads the same in every ID3v2 version.
        auto frame =
            std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::Latin1);
        frame->setDescription(set.written_name(gain_tag));
        frame->setText(gain_tag.text);
        tag->addFrame(frame.release());
    }
}

// mp3gain keeps its gains in an APEv2 tag, beside its record of the frames it changed.
std::vector<TagLib::String> stale_ape_items(const TagLib::APE::Tag *tag, const StaleGains &stale) {
    std::vector<TagLib::String> keys;
    if (!tag) return keys;
    for (const auto &[key, item] : tag->itemListMap())
        if (stale.holds_ape_item(item.key().to8Bit(true))) keys.push_back(key);
    return keys;
}

class MpegEditor final : public TagEditor {
public:
    explicit MpegEditor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::MPEG::File>(stream,
                                                         TagLib::ID3v2::FrameFactory::instance())),
          mpeg_(static_cast<TagLib::MPEG::File &>(file())),
          version_(version_to_keep(mpeg_.hasID3v2Tag() ? mpeg_.ID3v2Tag() : nullptr)) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        return id3v2_texts(id3v2_tag(), names);
    }
    bool holds_stale(const GainTagSet &set) const override {
        return !stale_frames(id3v2_tag(), set).empty() ||
               !stale_ape_items(ape_tag(), set.stale).empty();
    }
    void replace(const GainTagSet &set) override {
        version_ = version_for(set, version_);
        // A new ID3v2 tag hides the ID3v1 tag from FFmpeg-based players, so it takes over the
        // ID3v1 fields; the ID3v1 tag itself stays as it is.
        if (!set.tags.empty() && !mpeg_.hasID3v2Tag() && mpeg_.hasID3v1Tag())
            TagLib::Tag::duplicate(mpeg_.ID3v1Tag(), mpeg_.ID3v2Tag(true), false);
        replace_in_id3v2(mpeg_.ID3v2Tag(true), set);
        const std::vector<TagLib::String> stale_items = stale_ape_items(ape_tag(), set.stale);
        for (const TagLib::String &key : stale_items) mpeg_.APETag()->removeItem(key);
        ape_edited_ = !stale_items.empty();
    }
    bool save() override {
        // The APEv2 tag is rendered anew only when it lost items.
        const int tags = TagLib::MPEG::File::ID3v2 | (ape_edited_ ? TagLib::MPEG::File::APE : 0);
        return mpeg_.save(tags, TagLib::File::StripNone, version_, TagLib::File::DoNotDuplicate);
    }

private:
    const TagLib::ID3v2::Tag *id3v2_tag() const {
        return mpeg_.hasID3v2Tag() ? mpeg_.ID3v2Tag() : nullptr;
    }
    const TagLib::APE::Tag *ape_tag() const { return mpeg_.hasAPETag() ? mpeg_.APETag() : nullptr; }

    TagLib::MPEG::File &mpeg_;
    TagLib::ID3v2::Version version_;
    bool ape_edited_ = false;
};

// FFmpeg keeps the ID3 chunk of a WAV file only when no INFO list or bext chunk gave it
// metadata first; TagLib's INFO tag misses the bext chunk, so the chunks are walked.
bool has_metadata_ffmpeg_prefers(TagLib::File &file) {
    const long length = file.length();
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
    long offset = 12;
    while (offset + 8 <= length) {
        file.seek(offset);
        // Twelve bytes cover the chunk id, its size and, for a LIST, the type that opens its
        // content. The last chunk may yield only 8.
        const TagLib::ByteVector header = file.readBlock(12);
        if (header.size() < 8) break;
        const TagLib::ByteVector id = header.mid(0, 4);
        const long size = static_cast<long>(header.toUInt(4, 4, false));
        // A LIST of size 4 holds its type and no entries, so it does not count.
        if (id == "bext" || (id == "LIST" && size > 4 && header.mid(8, 4) == "INFO")) return true;
        // Chunks are padded to an even length: a size of 25 advances 8 + 25 + 1 = 34 bytes.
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
    bool holds_stale(const GainTagSet &set) const override {
        return !stale_frames(wav_.ID3v2Tag(), set).empty();
    }
    void replace(const GainTagSet &set) override {
        version_ = version_for(set, version_);
        replace_in_id3v2(wav_.ID3v2Tag(), set);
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
    void replace(const GainTagSet &set) override {
        version_ = version_for(set, version_);
        replace_in_id3v2(aiff_.tag(), set);
    }
    bool holds_stale(const GainTagSet &set) const override {
        return !stale_frames(aiff_.tag(), set).empty();
    }
    bool save() override { return aiff_.save(version_); }

private:
    TagLib::RIFF::AIFF::File &aiff_;
    TagLib::ID3v2::Version version_;
};

}  // namespace

std::unique_ptr<TagEditor> open_id3v2_editor(SongContainer container, TagLib::IOStream *stream) {
    switch (container) {
    case SongContainer::kMpeg: return std::make_unique<MpegEditor>(stream);
    case SongContainer::kWav: return std::make_unique<WavEditor>(stream);
    case SongContainer::kAiff: return std::make_unique<AiffEditor>(stream);
    default: return nullptr;
    }
}

}  // namespace amplora::gain
