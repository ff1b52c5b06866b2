#include "gain_tags.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "audio_proof.h"
#include "checked_stream.h"
#include "file_identity.h"
#include "gain_tag_texts.h"
#include "song_container.h"
#include "song_file.h"
#include "tag_editor.h"
#include "temporary_copy.h"

namespace amplora::gain {
namespace {

TagReport report(TagOutcome outcome, std::string reason, const GainTagSet &set) {
    TagReport result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    for (const GainTag &tag : set.tags) result.tags[tag.name] = tag.text;
    return result;
}

std::vector<std::string> names_of(const GainTagSet &set) {
    std::vector<std::string> names;
    for (const GainTag &tag : set.tags) names.push_back(tag.name);
    return names;
}

// Each tag of the set is there once, with a text that `fits` it.
bool holds_each(const TagTexts &texts, const GainTagSet &set,
                bool (*fits)(const GainTag &tag, const std::string &text)) {
    for (const GainTag &tag : set.tags) {
        const auto found = texts.find(tag.name);
        if (found == texts.end() || found->second.size() != 1 || !fits(tag, found->second.front()))
            return false;
    }
    return true;
}

// With the value it would get.
bool holds_values(const TagTexts &texts, const GainTagSet &set) {
    return holds_each(texts, set, [](const GainTag &tag, const std::string &text) {
        return says_same_value(tag.kind, text, tag.text);
    });
}

// Exactly as written.
bool holds_texts(const TagTexts &texts, const GainTagSet &set) {
    return holds_each(texts, set,
                      [](const GainTag &tag, const std::string &text) { return text == tag.text; });
}

bool fits_output_gain(double q78) { return q78 >= -32768.0 && q78 <= 32767.0; }

// An Opus song's gain in its header, every decoder's, and its R128 tags relative to the new
// header (or, with the header alone, none: tags relative to the old header would be stale).
// The header takes the album gain in album mode, the track gain otherwise.
GainTagSet opus_header_set(const GainValues &values, TagOptions::OpusGain mode) {
    const double track =
        values.track_gain_db.value_or(gain_db(values.target_lufs, values.track_lufs));
    std::optional<double> album;
    if (values.album_lufs)
        album = values.album_gain_db.value_or(gain_db(values.target_lufs, *values.album_lufs));
    const double header_q78 = std::round(album.value_or(track) * 256.0);
    if (!fits_output_gain(header_q78))  // NaN fits nothing either
        return gain_tags_for(values, GainTagStyle::kR128);
    const int delta = static_cast<int>(header_q78);
    GainValues relative = values;
    relative.track_gain_db = track - delta / 256.0;
    if (album) relative.album_gain_db = *album - delta / 256.0;
    GainTagSet set = gain_tags_for(relative, GainTagStyle::kR128);
    if (!set.error.empty()) return set;
    set.opus_header_delta_q78 = delta;
    if (mode == TagOptions::OpusGain::kHeader) {
        for (const GainTag &tag : set.tags) set.stale.names.push_back(tag.name);
        set.tags.clear();
    }
    return set;
}

struct SongRead {
    bool ok = false;
    std::string unreadable_reason;
    TagTexts texts;
    bool holds_stale = false;
    std::optional<int> opus_output_gain;
    AudioShape audio;
};

SongRead read_song(SongContainer container, int fd, const GainTagSet &set) {
    SongRead read;
    CheckedStream stream(fd, true);
    const auto editor = open_tag_editor(container, &stream);
    if (!editor || !editor->valid() || !stream.error().empty()) return read;
    read.ok = true;
    read.unreadable_reason = editor->unreadable_reason();
    read.texts = editor->texts(names_of(set));
    read.holds_stale = editor->holds_stale(set);
    read.opus_output_gain = editor->opus_output_gain();
    read.audio = editor->audio();
    return read;
}

// Empty when TagLib wrote the tags into the copy and every write it made reached the file.
std::string tag_copy(SongContainer container, int fd, const GainTagSet &set) {
    CheckedStream stream(fd, false);
    const auto editor = open_tag_editor(container, &stream);
    if (!editor || !editor->valid()) return "TagLib could not read the copy";
    editor->replace(set);
    const bool saved = editor->save();
    if (!stream.error().empty()) return "cannot write the tagged copy: " + stream.error();
    if (!saved) return "TagLib could not write the tags";
    return {};
}

bool still_as_measured(int fd, const FileIdentity &measured) {
    struct stat now = {};
    return fstat(fd, &now) == 0 && identity_of(now) == measured;
}

constexpr const char *kChangedWhileMeasured = "the song changed while it was measured";

// The tags a song of this container gets, and the stale gains they remove.
using TagSetFor = std::function<GainTagSet(SongContainer)>;

TagReport tag_song(const std::string &path, const std::string &codec, const TagSetFor &set_for,
                   const TagOptions &options) {
    const GainTagSet none;
    OpenSong song;
    if (const auto refusal = open_song(path, song))
        return report(refusal->outcome, refusal->reason, none);
    // What was measured is what gets the tags: a file renamed over the path, or written in
    // place, since the measurement opened it has other audio.
    const FileIdentity opened = identity_of(song.status);
    if (options.measured && *options.measured != opened)
        return report(TagOutcome::kFailed, kChangedWhileMeasured, none);
    const ContainerChoice choice = choose_container(song.fd.get(), codec);
    if (!choice.container) return report(choice.outcome, choice.reason, none);
    const SongContainer container = *choice.container;

    GainTagSet set = set_for(container);
    set.lowercase_names = options.lowercase_names;
    set.id3v2_version = options.id3v2_version;
    if (!set.error.empty()) return report(TagOutcome::kRefused, set.error, set);
    if (const auto refusal = check_replaceable(path, song))
        return report(refusal->outcome, refusal->reason, set);

    const SongRead before = read_song(container, song.fd.get(), set);
    if (!before.ok)
        return report(TagOutcome::kFailed,
                      std::string("not a valid ") + container_name(container) + " file", set);
    if (!before.unreadable_reason.empty())
        return report(TagOutcome::kUnsupported, before.unreadable_reason, set);
    const int header_delta = set.opus_header_delta_q78.value_or(0);
    if (header_delta != 0 && !before.opus_output_gain)
        return report(TagOutcome::kFailed, "the Opus header cannot be read", set);
    if (header_delta != 0 && !fits_output_gain(*before.opus_output_gain + header_delta))
        return report(TagOutcome::kRefused, "the Opus header's output gain would leave its range",
                      set);
    if (holds_values(before.texts, set) && !before.holds_stale && header_delta == 0)
        return report(TagOutcome::kUnchanged, {}, set);
    if (options.dry_run) return report(TagOutcome::kWouldWrite, {}, set);

    std::string error;
    TemporaryCopy copy;
    if (!copy.create(path, song.fd.get(), song.status, options.announce_copy, error))
        return report(TagOutcome::kFailed, error, set);
    // A write to the song while it was copied would make a copy of neither version.
    if (!still_as_measured(song.fd.get(), opened))
        return report(TagOutcome::kFailed, kChangedWhileMeasured, set);
    if (const std::string failure = tag_copy(container, copy.fd(), set); !failure.empty())
        return report(TagOutcome::kFailed, failure, set);
    if (!copy.sync(error)) return report(TagOutcome::kFailed, error, set);
    // TagLib's view of the copy must hold the new tags and nothing stale, and FFmpeg's must
    // hold the song's audio packet for packet: a damaged song can make TagLib write its tags
    // over audio that its own reading of the file cannot see.
    const SongRead after = read_song(container, copy.fd(), set);
    const bool header_as_written =
        header_delta == 0 || after.opus_output_gain == *before.opus_output_gain + header_delta;
    if (!after.ok || after.audio != before.audio || !holds_texts(after.texts, set) ||
        after.holds_stale || !header_as_written)
        return report(TagOutcome::kFailed, "the tagged copy did not read back as written", set);
    if (const std::string difference =
            audio_difference(song.fd.get(), copy.fd(), header_delta != 0);
        !difference.empty())
        return report(TagOutcome::kFailed,
                      "the tagged copy's audio differs from the song's: " + difference, set);
    std::string warning;
    if (!copy.replace(path, song.fd.get(), song.status, options.preserve_mtime, error, warning))
        return report(TagOutcome::kFailed, error, set);
    return report(TagOutcome::kWritten, warning, set);
}

// A damaged song may make TagLib ask for more memory than there is; the temporary copy is
// removed on the way out and the song fails alone.
TagReport guarded(const std::function<TagReport()> &write) {
    try {
        return write();
    } catch (const std::exception &error) {
        TagReport failed;
        failed.reason = std::string("could not tag: ") + error.what();
        return failed;
    }
}

// With a number of its kind in it (the value it would get or not).
bool holds_numbers(const TagTexts &texts, const GainTagSet &set) {
    return holds_each(texts, set, [](const GainTag &tag, const std::string &text) {
        return reads_as_value(tag.kind, text);
    });
}

GainTagCheck check_tags(const std::string &path, const std::string &codec, bool album) {
    GainTagCheck check;
    OpenSong song;
    if (const auto refusal = open_song(path, song)) {
        check.reason = refusal->reason;
        return check;
    }
    const ContainerChoice choice = choose_container(song.fd.get(), codec);
    if (!choice.container) {
        check.reason = choice.reason;
        return check;
    }
    // The names and stale gains of the mode; the values do not matter.
    GainValues values;
    values.track_lufs = kReplayGainReferenceLufs;
    values.track_peak = 1.0;
    if (album) {
        values.album_lufs = kReplayGainReferenceLufs;
        values.album_peak = 1.0;
    }
    const GainTagSet set = gain_tags_for(values, *choice.container == SongContainer::kOggOpus
                                                     ? GainTagStyle::kR128
                                                     : GainTagStyle::kReplaygain);
    const SongRead read = read_song(*choice.container, song.fd.get(), set);
    if (!read.ok) {
        check.reason = std::string("not a valid ") + container_name(*choice.container) + " file";
        return check;
    }
    check.complete = holds_numbers(read.texts, set) && !read.holds_stale;
    return check;
}

}  // namespace

GainTagCheck check_gain_tags(const std::string &path, const std::string &codec, bool album) {
    try {
        return check_tags(path, codec, album);
    } catch (const std::exception &error) {
        GainTagCheck check;
        check.reason = std::string("cannot read the tags: ") + error.what();
        return check;
    }
}

TagReport write_gain_tags(const std::string &path, const std::string &codec,
                          const GainValues &values, const TagOptions &options) {
    const TagSetFor set_for = [&values, &options](SongContainer container) {
        if (container != SongContainer::kOggOpus)
            return gain_tags_for(values, GainTagStyle::kReplaygain);
        if (options.opus_gain == TagOptions::OpusGain::kTags)
            return gain_tags_for(values, GainTagStyle::kR128);
        return opus_header_set(values, options.opus_gain);
    };
    return guarded([&] { return tag_song(path, codec, set_for, options); });
}

TagReport remove_gain_tags(const std::string &path, const std::string &codec,
                           const TagOptions &options) {
    const TagSetFor set_for = [](SongContainer) { return gain_tags_removal_set(); };
    return guarded([&] { return tag_song(path, codec, set_for, options); });
}

}  // namespace amplora::gain
