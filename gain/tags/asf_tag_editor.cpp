// Attributes of ASF (WMA) files, in the extended content description that readers list.
#include <taglib/asfattribute.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>

#include "tag_editor.h"

namespace amplora_gain {
namespace {

std::vector<TagLib::String> names_of(const TagLib::ASF::Tag *tag, const std::string &name) {
    std::vector<TagLib::String> names;
    if (!tag) return names;
    for (const auto &[attribute_name, attributes] : tag->attributeListMap())
        if (upper_name(attribute_name) == name) names.push_back(attribute_name);
    return names;
}

class AsfEditor final : public TagEditor {
public:
    explicit AsfEditor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::ASF::File>(stream)),
          asf_(static_cast<TagLib::ASF::File &>(file())) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        TagTexts texts;
        const TagLib::ASF::Tag *tag = asf_.tag();
        for (const std::string &name : names)
            for (const TagLib::String &attribute_name : names_of(tag, name))
                for (const TagLib::ASF::Attribute &attribute : tag->attribute(attribute_name))
                    texts[name].push_back(attribute.toString().to8Bit(true));
        return texts;
    }
    bool holds_stale(const GainTagSet &) const override { return false; }
    void replace(const GainTagSet &set) override {
        const std::vector<GainTag> &tags = set.tags;
        TagLib::ASF::Tag *tag = asf_.tag();
        if (!tag) return;
        for (const GainTag &gain_tag : tags) {
            for (const TagLib::String &name : names_of(tag, gain_tag.name)) tag->removeItem(name);
            tag->setAttribute(gain_tag.name, TagLib::ASF::Attribute(TagLib::String(gain_tag.text)));
        }
    }
    bool save() override { return asf_.save(); }

private:
    TagLib::ASF::File &asf_;
};

}  // namespace

std::unique_ptr<TagEditor> open_asf_editor(TagLib::IOStream *stream) {
    return std::make_unique<AsfEditor>(stream);
}

}  // namespace amplora_gain
