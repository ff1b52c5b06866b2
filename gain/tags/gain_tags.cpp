#include "gain_tags.h"

#include <fcntl.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <exception>
#include <memory>

#include "gain_tag_texts.h"
#include "song_container.h"
#include "song_file.h"
#include "tag_editor.h"
#include "temporary_copy.h"

namespace amplora_gain {
namespace {

TagReport report(TagOutcome outcome, std::string reason, const GainTagSet &set) {
    TagReport result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    for (const GainTag &tag : set.tags) result.tags[tag.name] = tag.text;
    return result;
}

// A TagLib stream over its own duplicate of `fd`, which it closes. A read-only descriptor
// gives a stream that cannot write, whatever TagLib tries. TagLib's readers take the stream
// from where it stands: the descriptor is rewound first.
std::unique_ptr<TagLib::FileStream> stream_over(int fd, bool read_only) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    if (lseek(copy, 0, SEEK_SET) != 0) {
        close(copy);
        return nullptr;
    }
    auto stream = std::make_unique<TagLib::FileStream>(copy, read_only);
    if (!stream->isOpen()) {
        close(copy);
        return nullptr;
    }
    return stream;
}

std::vector<std::string> names_of(const GainTagSet &set) {
    std::vector<std::string> names;
    for (const GainTag &tag : set.tags) names.push_back(tag.name);
    return names;
}

// Each tag is there once, with the value it would get.
bool holds_values(const TagTexts &texts, const GainTagSet &set) {
    for (const GainTag &tag : set.tags) {
        const auto found = texts.find(tag.name);
        if (found == texts.end() || found->second.size() != 1 ||
            !says_same_value(tag.kind, found->second.front(), tag.text))
            return false;
    }
    return true;
}

// Each tag is there once, exactly as written.
bool holds_texts(const TagTexts &texts, const GainTagSet &set) {
    for (const GainTag &tag : set.tags) {
        const auto found = texts.find(tag.name);
        if (found == texts.end() || found->second.size() != 1 || found->second.front() != tag.text)
            return false;
    }
    return true;
}

struct SongRead {
    bool ok = false;
    std::string unreadable_reason;
    TagTexts texts;
    AudioShape audio;
};

SongRead read_song(SongContainer container, int fd, const std::vector<std::string> &names) {
    SongRead read;
    const auto stream = stream_over(fd, true);
    if (!stream) return read;
    const auto editor = open_tag_editor(container, stream.get());
    if (!editor || !editor->valid()) return read;
    read.ok = true;
    read.unreadable_reason = editor->unreadable_reason();
    read.texts = editor->texts(names);
    read.audio = editor->audio();
    return read;
}

bool tag_copy(SongContainer container, int fd, const GainTagSet &set) {
    const auto stream = stream_over(fd, false);
    if (!stream) return false;
    const auto editor = open_tag_editor(container, stream.get());
    if (!editor || !editor->valid()) return false;
    editor->replace(set);
    return editor->save();
}

TagReport tag_song(const std::string &path, const std::string &codec, const GainValues &values,
                   const TagOptions &options) {
    const GainTagSet none;
    OpenSong song;
    if (const auto refusal = open_song(path, song))
        return report(refusal->outcome, refusal->reason, none);
    const ContainerChoice choice = choose_container(song.fd.get(), codec);
    if (!choice.container) return report(choice.outcome, choice.reason, none);
    const SongContainer container = *choice.container;

    const GainTagSet set =
        gain_tags_for(values, container == SongContainer::ogg_opus ? GainTagStyle::r128
                                                                   : GainTagStyle::replaygain);
    if (!set.error.empty()) return report(TagOutcome::refused, set.error, set);
    if (const auto refusal = check_replaceable(path, song))
        return report(refusal->outcome, refusal->reason, set);

    const std::vector<std::string> names = names_of(set);
    const SongRead before = read_song(container, song.fd.get(), names);
    if (!before.ok)
        return report(TagOutcome::failed,
                      std::string("not a valid ") + container_name(container) + " file", set);
    if (!before.unreadable_reason.empty())
        return report(TagOutcome::unsupported, before.unreadable_reason, set);
    if (holds_values(before.texts, set)) return report(TagOutcome::unchanged, {}, set);
    if (options.dry_run) return report(TagOutcome::would_write, {}, set);

    std::string error;
    TemporaryCopy copy;
    if (!copy.create(path, song.fd.get(), song.status, error))
        return report(TagOutcome::failed, error, set);
    if (!tag_copy(container, copy.fd(), set))
        return report(TagOutcome::failed, "TagLib could not write the tags", set);
    // TagLib does not report every failed write: the copy must read back with the new tags
    // and the same audio before it replaces the song.
    const SongRead after = read_song(container, copy.fd(), names);
    if (!after.ok || after.audio != before.audio || !holds_texts(after.texts, set))
        return report(TagOutcome::failed, "the tagged copy did not read back as written", set);
    if (!copy.replace(path, song.fd.get(), song.status, options.preserve_mtime, error))
        return report(TagOutcome::failed, error, set);
    return report(TagOutcome::written, {}, set);
}

}  // namespace

TagReport write_gain_tags(const std::string &path, const std::string &codec,
                          const GainValues &values, const TagOptions &options) {
    // A damaged song may make TagLib ask for more memory than there is; the temporary copy
    // is removed on the way out and the song fails alone.
    try {
        return tag_song(path, codec, values, options);
    } catch (const std::exception &error) {
        TagReport failed;
        failed.reason = std::string("could not tag: ") + error.what();
        return failed;
    }
}

}  // namespace amplora_gain
