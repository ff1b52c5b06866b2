/*
 * Holds what the editors of all containers share: ownership of the TagLib file, its validity and
 * audio shape, and the choice of editor for a container. Name comparisons in the editors go
 * through upper_name.
 */
#include "tag_editor.h"

#include <taglib/audioproperties.h>
#include <taglib/tfile.h>
#include <taglib/tstring.h>

namespace amplora::gain {

TagEditor::TagEditor(std::unique_ptr<TagLib::File> file) : file_(std::move(file)) {}

TagEditor::~TagEditor() = default;

bool TagEditor::valid() const { return file_->isValid(); }

// Without audio properties the shape is a default one, so callers get no error from here.
AudioShape TagEditor::audio() const {
    const TagLib::AudioProperties *properties = file_->audioProperties();
    if (!properties) return {};
    return {properties->lengthInMilliseconds(), properties->sampleRate(), properties->channels()};
}

std::unique_ptr<TagEditor> open_tag_editor(SongContainer container, TagLib::IOStream *stream) {
    switch (container) {
    case SongContainer::kMpeg:
    case SongContainer::kWav:
    case SongContainer::kAiff: return open_id3v2_editor(container, stream);
    case SongContainer::kFlac:
    case SongContainer::kOggVorbis:
    case SongContainer::kOggOpus:
    case SongContainer::kOggFlac: return open_xiph_editor(container, stream);
    case SongContainer::kMp4: return open_mp4_editor(stream);
    case SongContainer::kAsf: return open_asf_editor(stream);
    }
    return nullptr;
}

// Folds only ASCII letters, whatever the locale; the bytes of other UTF-8 characters are 0x80 or
// above and pass unchanged.
std::string upper_name(const TagLib::String &name) {
    std::string text = name.to8Bit(true);
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace amplora::gain
