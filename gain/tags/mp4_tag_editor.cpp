// Freeform "----:com.apple.iTunes:NAME" items of MP4/M4A files. TagLib moves the chunk offsets
// (stco/co64, and tfhd in fragments) when the metadata grows in front of the audio.
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include "tag_editor.h"

namespace amplora_gain {
namespace {

const std::string kFreeformPrefix = "----:com.apple.iTunes:";

// The item keys of `name` in any case.
std::vector<TagLib::String> keys_of(const TagLib::MP4::Tag *tag, const std::string &name) {
    std::vector<TagLib::String> keys;
    if (!tag) return keys;
    const std::string wanted = upper_name(kFreeformPrefix + name);
    for (const auto &[key, item] : tag->itemMap())
        if (upper_name(key) == wanted) keys.push_back(key);
    return keys;
}

class Mp4Editor final : public TagEditor {
public:
    explicit Mp4Editor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::MP4::File>(stream)),
          mp4_(static_cast<TagLib::MP4::File &>(file())) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        TagTexts texts;
        const TagLib::MP4::Tag *tag = mp4_.tag();
        for (const std::string &name : names) {
            for (const TagLib::String &key : keys_of(tag, name)) {
                const TagLib::StringList values = tag->item(key).toStringList();
                if (values.isEmpty()) texts[name].emplace_back();
                for (const TagLib::String &value : values)
                    texts[name].push_back(value.to8Bit(true));
            }
        }
        return texts;
    }
    bool holds_stale(const GainTagSet &) const override { return false; }
    void replace(const GainTagSet &set) override {
        const std::vector<GainTag> &tags = set.tags;
        TagLib::MP4::Tag *tag = mp4_.tag();
        if (!tag) return;
        for (const GainTag &gain_tag : tags) {
            for (const TagLib::String &key : keys_of(tag, gain_tag.name)) tag->removeItem(key);
            tag->setItem(kFreeformPrefix + gain_tag.name,
                         TagLib::MP4::Item(TagLib::StringList(gain_tag.text)));
        }
    }
    bool save() override { return mp4_.save(); }

private:
    TagLib::MP4::File &mp4_;
};

}  // namespace

std::unique_ptr<TagEditor> open_mp4_editor(TagLib::IOStream *stream) {
    return std::make_unique<Mp4Editor>(stream);
}

}  // namespace amplora_gain
