// Vorbis comments of FLAC, Ogg Vorbis, Ogg FLAC and Opus files. TagLib keeps comment names in
// upper case, so a field written "replaygain_track_gain" is found and replaced too. An Opus
// header's output gain is never touched.
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "tag_editor.h"

namespace amplora_gain {
namespace {

class XiphEditor final : public TagEditor {
public:
    // `comment` returns the file's comment, created on demand for a FLAC file without one.
    XiphEditor(std::unique_ptr<TagLib::File> file,
               TagLib::Ogg::XiphComment *(*comment)(TagLib::File &))
        : TagEditor(std::move(file)), comment_(comment) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        TagTexts texts;
        const TagLib::Ogg::XiphComment *comment = comment_(file());
        if (!comment) return texts;
        const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
        for (const std::string &name : names) {
            const auto found = fields.find(name);
            if (found == fields.end()) continue;
            for (const TagLib::String &value : found->second)
                texts[name].push_back(value.to8Bit(true));
        }
        return texts;
    }
    bool holds_stale(const GainTagSet &) const override { return false; }
    void replace(const GainTagSet &set) override {
        const std::vector<GainTag> &tags = set.tags;
        TagLib::Ogg::XiphComment *comment = comment_(file());
        if (!comment) return;
        for (const GainTag &tag : tags) {
            comment->removeFields(tag.name);
            comment->addField(tag.name, tag.text, true);
        }
    }
    bool save() override { return file().save(); }

private:
    TagLib::Ogg::XiphComment *(*comment_)(TagLib::File &);
};

TagLib::Ogg::XiphComment *flac_comment(TagLib::File &file) {
    return static_cast<TagLib::FLAC::File &>(file).xiphComment(true);
}
template <typename OggFile> TagLib::Ogg::XiphComment *ogg_comment(TagLib::File &file) {
    return static_cast<OggFile &>(file).tag();
}

}  // namespace

std::unique_ptr<TagEditor> open_xiph_editor(SongContainer container, TagLib::IOStream *stream) {
    switch (container) {
    case SongContainer::flac:
        return std::make_unique<XiphEditor>(
            std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance()),
            flac_comment);
    case SongContainer::ogg_vorbis:
        return std::make_unique<XiphEditor>(std::make_unique<TagLib::Ogg::Vorbis::File>(stream),
                                            ogg_comment<TagLib::Ogg::Vorbis::File>);
    case SongContainer::ogg_opus:
        return std::make_unique<XiphEditor>(std::make_unique<TagLib::Ogg::Opus::File>(stream),
                                            ogg_comment<TagLib::Ogg::Opus::File>);
    case SongContainer::ogg_flac:
        return std::make_unique<XiphEditor>(std::make_unique<TagLib::Ogg::FLAC::File>(stream),
                                            ogg_comment<TagLib::Ogg::FLAC::File>);
    default: return nullptr;
    }
}

}  // namespace amplora_gain
