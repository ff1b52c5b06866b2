// Freeform "----:com.apple.iTunes:NAME" items of MP4/M4A files, and those of other gain names
// that are stale. TagLib moves the chunk offsets (stco/co64, and tfhd in fragments) when the
// metadata grows in front of the audio.
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <algorithm>

#include "tag_editor.h"

namespace amplora::gain {
namespace {

// Reads, checks and rewrites gain items in the in-memory MP4 tag that TagLib parsed from the
// stream. Both key searches walk the whole item map and compare names through upper_name, so an
// item is found in whatever case it was written. Reading uses keys_of, the stale test uses
// stale_keys, and replace uses both to clear old items before it sets new ones. Nothing reaches
// the stream until save is called.
const std::string kFreeformPrefix = "----:com.apple.iTunes:";

// The item keys of `name` in any case.
std::vector<TagLib::String> keys_of(const TagLib::MP4::Tag *tag, const std::string &name) {
    std::vector<TagLib::String> keys;
    if (!tag) return keys;
    const std::string wanted = upper_name(kFreeformPrefix + name);
    // Keys are gathered before anyone removes them, since erasing items during this walk would
    // invalidate its iterator.
    for (const auto &[key, item] : tag->itemMap())
        if (upper_name(key) == wanted) keys.push_back(key);
    return keys;
}

// The freeform items of stale gains, of other names than the set's.
std::vector<TagLib::String> stale_keys(const TagLib::MP4::Tag *tag, const GainTagSet &set) {
    std::vector<TagLib::String> keys;
    if (!tag) return keys;
    const std::string prefix = upper_name(kFreeformPrefix);
    for (const auto &[key, item] : tag->itemMap()) {
        const std::string upper = upper_name(key);
        if (!upper.starts_with(prefix)) continue;
        // The key "----:com.apple.iTunes:replaygain_track_gain" leaves "REPLAYGAIN_TRACK_GAIN"
        // once the 22-character prefix is cut, the form the set's names are compared in.
        const std::string name = upper.substr(prefix.size());
        const bool ours = std::any_of(set.tags.begin(), set.tags.end(),
                                      [&name](const GainTag &gain) { return gain.name == name; });
        if (!ours && set.stale.holds_name(name)) keys.push_back(key);
    }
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
                // An item without string values still yields one empty text, so the caller can
                // tell a present but empty tag from an absent one.
                if (values.isEmpty()) texts[name].emplace_back();
                for (const TagLib::String &value : values)
                    texts[name].push_back(value.to8Bit(true));
            }
        }
        return texts;
    }
    bool holds_stale(const GainTagSet &set) const override {
        return !stale_keys(mp4_.tag(), set).empty();
    }
    void replace(const GainTagSet &set) override {
        TagLib::MP4::Tag *tag = mp4_.tag();
        if (!tag) return;
        for (const TagLib::String &key : stale_keys(tag, set)) tag->removeItem(key);
        for (const GainTag &gain_tag : set.tags) {
            // Item keys are case-sensitive, so setItem alone would leave "replaygain_track_gain"
            // standing beside a new "REPLAYGAIN_TRACK_GAIN".
            for (const TagLib::String &key : keys_of(tag, gain_tag.name)) tag->removeItem(key);
            tag->setItem(kFreeformPrefix + set.written_name(gain_tag),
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

}  // namespace amplora::gain
