// Attributes of ASF (WMA) files, in the extended content description that readers list, and
// the attributes of other gain names that are stale.
#include <taglib/asfattribute.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>

#include <algorithm>

#include "tag_editor.h"

namespace amplora::gain {
namespace {

// Finds every spelling under which the tag holds the name: attribute names are compared through
// upper_name(), so the name passed in must already be in the form that function gives. The names
// come back as copies, which lets a caller remove attributes while going through them.
std::vector<TagLib::String> names_of(const TagLib::ASF::Tag *tag, const std::string &name) {
    std::vector<TagLib::String> names;
    if (!tag) return names;
    for (const auto &[attribute_name, attributes] : tag->attributeListMap())
        if (upper_name(attribute_name) == name) names.push_back(attribute_name);
    return names;
}

// The attributes of stale gains, of other names than the set's.
std::vector<TagLib::String> stale_names(const TagLib::ASF::Tag *tag, const GainTagSet &set) {
    std::vector<TagLib::String> names;
    if (!tag) return names;
    for (const auto &[attribute_name, attributes] : tag->attributeListMap()) {
        const std::string name = upper_name(attribute_name);
        // A name in the set is left out even when set.stale holds it too, as replace() removes and
        // writes that one itself.
        const bool ours = std::any_of(set.tags.begin(), set.tags.end(),
                                      [&name](const GainTag &gain) { return gain.name == name; });
        if (!ours && set.stale.holds_name(name)) names.push_back(attribute_name);
    }
    return names;
}

class AsfEditor final : public TagEditor {
public:
    // The base class is built first and given the file, so that asf_ can then refer to it under
    // its own type.
    explicit AsfEditor(TagLib::IOStream *stream)
        : TagEditor(std::make_unique<TagLib::ASF::File>(stream)),
          asf_(static_cast<TagLib::ASF::File &>(file())) {}

    TagTexts texts(const std::vector<std::string> &names) const override {
        TagTexts texts;
        const TagLib::ASF::Tag *tag = asf_.tag();
        // A name the tag does not hold gets no entry, as the map is touched only for an attribute
        // found. Texts come out as UTF-8, and different spellings of one name share a list.
        for (const std::string &name : names)
            for (const TagLib::String &attribute_name : names_of(tag, name))
                for (const TagLib::ASF::Attribute &attribute : tag->attribute(attribute_name))
                    texts[name].push_back(attribute.toString().to8Bit(true));
        return texts;
    }
    bool holds_stale(const GainTagSet &set) const override {
        return !stale_names(asf_.tag(), set).empty();
    }
    // Changes the tag in memory; save() writes it to the stream.
    void replace(const GainTagSet &set) override {
        TagLib::ASF::Tag *tag = asf_.tag();
        if (!tag) return;
        for (const TagLib::String &name : stale_names(tag, set)) tag->removeItem(name);
        for (const GainTag &gain_tag : set.tags) {
            // Every spelling goes before the new text is set; otherwise two spellings of one name
            // could stand side by side with different values.
            for (const TagLib::String &name : names_of(tag, gain_tag.name)) tag->removeItem(name);
            tag->setAttribute(set.written_name(gain_tag),
                              TagLib::ASF::Attribute(TagLib::String(gain_tag.text)));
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

}  // namespace amplora::gain
