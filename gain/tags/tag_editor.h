// The gain tags of one song as TagLib reads and writes them, one editor per tag family.
#ifndef AMPLORA_GAIN_TAGS_TAG_EDITOR_H
#define AMPLORA_GAIN_TAGS_TAG_EDITOR_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gain_tag_texts.h"
#include "song_container.h"

namespace TagLib {
class File;
class IOStream;
class String;
}  // namespace TagLib

namespace amplora::gain {

// Every value found under each name asked for, the name matched in any case; keyed by the
// name as asked.
using TagTexts = std::map<std::string, std::vector<std::string>>;

// What TagLib makes of the audio: the same before and after tagging, or the copy is bad.
struct AudioShape {
    int length_ms = 0;
    int sample_rate = 0;
    int channels = 0;
    bool operator==(const AudioShape &) const = default;
};

class TagEditor {
public:
    explicit TagEditor(std::unique_ptr<TagLib::File> file);
    virtual ~TagEditor();
    TagEditor(const TagEditor &) = delete;
    TagEditor &operator=(const TagEditor &) = delete;

    bool valid() const;
    AudioShape audio() const;
    virtual TagTexts texts(const std::vector<std::string> &names) const = 0;
    // Removes every field of each tag's name (in any case) and every stale gain of the set,
    // and adds the set's tags; nothing else.
    virtual void replace(const GainTagSet &set) = 0;
    // Whether the song holds a gain of another tool that the set removes.
    virtual bool holds_stale(const GainTagSet &set) const = 0;
    virtual bool save() = 0;
    // An Opus header's output gain (1/256 dB); nothing for other songs.
    virtual std::optional<int> opus_output_gain() const { return std::nullopt; }
    // Why tags written here would not be read by players, when they would not.
    virtual std::string unreadable_reason() const { return {}; }

protected:
    TagLib::File &file() const { return *file_; }

private:
    std::unique_ptr<TagLib::File> file_;
};

// Opens the song in `stream` (which must outlive the editor) as `container`.
std::unique_ptr<TagEditor> open_tag_editor(SongContainer container, TagLib::IOStream *stream);

// The family editors open_tag_editor chooses from.
std::unique_ptr<TagEditor> open_id3v2_editor(SongContainer container, TagLib::IOStream *stream);
std::unique_ptr<TagEditor> open_xiph_editor(SongContainer container, TagLib::IOStream *stream);
std::unique_ptr<TagEditor> open_mp4_editor(TagLib::IOStream *stream);
std::unique_ptr<TagEditor> open_asf_editor(TagLib::IOStream *stream);

// ASCII upper case of a tag name: TagLib's and ours compare so.
std::string upper_name(const TagLib::String &name);

}  // namespace amplora::gain

#endif
