// Every format the writer tags: what ffprobe reads back, the audio unchanged, a re-run that
// writes nothing, and new values replacing old ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <strings.h>

#include <cctype>
#include <ostream>

#include "gain_tags.h"
#include "media_tools.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::GainValues;
using amplora::gain::TagOptions;
using amplora::gain::TagOutcome;
using amplora::gain::write_gain_tags;
using Tags = std::map<std::string, std::string>;

GainValues album_values(double track_lufs) {
    GainValues values;
    values.track_lufs = track_lufs;
    values.track_peak = 0.988553;
    values.album_lufs = -10.254;
    values.album_peak = 1.0234567;
    return values;
}

const Tags kReplayGainTags = {{"REPLAYGAIN_TRACK_GAIN", "-8.50 dB"},
                              {"REPLAYGAIN_TRACK_PEAK", "0.988553"},
                              {"REPLAYGAIN_ALBUM_GAIN", "-7.75 dB"},
                              {"REPLAYGAIN_ALBUM_PEAK", "1.023457"}};
// -23 - (-9.5) = -13.5 dB and -23 - (-10.254) = -12.746 dB, in 1/256 dB.
const Tags kR128Tags = {{"R128_TRACK_GAIN", "-3456"}, {"R128_ALBUM_GAIN", "-3263"}};

struct FormatCase {
    const char *label;
    const char *file;
    const char *codec;  // FFmpeg's decoder name, as the measurement reports it
    std::vector<std::string> encode;
    bool r128;
    int id3v2_version;        // of the tag the writer leaves (0: not an ID3v2 file)
    bool ascii_names = true;  // the tag names are stored as ASCII (ASF stores UTF-16)
};

const FormatCase kFormats[] = {
    {"mp3_new_tag",
     "song.mp3",
     "mp3float",
     {"-c:a", "libmp3lame", "-id3v2_version", "0"},
     false,
     4},
    // An ID3v2.3 tag with a title and a gain written by someone else (in lower case).
    {"mp3_id3v23",
     "song.mp3",
     "mp3float",
     {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata", "title=Kept", "-metadata",
      "replaygain_track_gain=+1.00 dB"},
     false,
     3},
    // An ID3v1 tag at the end stays as it is.
    {"mp3_id3v1",
     "song.mp3",
     "mp3float",
     {"-c:a", "libmp3lame", "-write_id3v1", "1", "-metadata", "title=Kept"},
     false,
     4},
    {"m4a_aac", "song.m4a", "aac", {"-c:a", "aac"}, false, 0},
    // The metadata in front of the audio: TagLib must move every chunk offset (stco).
    {"m4a_aac_faststart", "song.m4a", "aac", {"-c:a", "aac", "-movflags", "+faststart"}, false, 0},
    {"m4a_alac", "song.m4a", "alac", {"-c:a", "alac"}, false, 0},
    {"flac",
     "song.flac",
     "flac",
     {"-c:a", "flac", "-metadata", "title=Kept", "-metadata", "replaygain_track_gain=+1.00 dB"},
     false,
     0},
    {"ogg_vorbis", "song.ogg", "vorbis", {"-c:a", "libvorbis"}, false, 0},
    {"opus", "song.opus", "opus", {"-c:a", "libopus", "-ar", "48000"}, true, 0},
    {"wma", "song.wma", "wmav2", {"-c:a", "wmav2"}, false, 0, false},
    // Without an INFO list, whose metadata FFmpeg would prefer to the ID3 chunk.
    {"wav",
     "song.wav",
     "pcm_s16le",
     {"-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags", "+bitexact"},
     false,
     0},
    {"aiff", "song.aiff", "pcm_s16be", {"-c:a", "pcm_s16be", "-metadata", "title=Kept"}, false, 0},
};

void PrintTo(const FormatCase &format, std::ostream *out) { *out << format.label; }

class GainTagFormats : public testing::TestWithParam<FormatCase> {};

// How often `name` appears in `bytes`, in any case: ffprobe shows one of several same-named
// tags, so duplicates are counted in the file itself.
size_t occurrences(const std::string &bytes, const std::string &name) {
    auto lower = [](std::string text) {
        for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string haystack = lower(bytes), needle = lower(name);
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

// A tag's value by its name in any case: Vorbis comment names are, and TagLib writes them in
// upper case.
std::string value_of(const Tags &tags, const std::string &name) {
    for (const auto &[key, value] : tags)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "(none)";
}

bool has_id3v1(const std::string &bytes) {
    return bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 3, "TAG") == 0;
}

int id3v2_version_of(const std::string &path) {
    const std::string bytes = file_bytes(path);
    if (bytes.size() < 4 || bytes.compare(0, 3, "ID3") != 0) return 0;
    return bytes[3];
}

TEST_P(GainTagFormats, WritesTagsPlayersReadAndLeavesTheAudioAlone) {
    const FormatCase &format = GetParam();
    ScratchFolder folder;
    const std::string song = folder.file(format.file);
    make_song(song, format.encode);
    const Tags before_tags = probed_tags(song);
    const std::string audio = decoded_md5(song);
    const std::string stream = stream_md5(song);
    const std::string untagged = file_bytes(song);

    const auto report = write_gain_tags(song, format.codec, album_values(-9.5), TagOptions{});
    ASSERT_EQ(report.outcome, TagOutcome::kWritten) << report.reason;
    const Tags &expected = format.r128 ? kR128Tags : kReplayGainTags;
    EXPECT_EQ(report.tags, expected);

    const Tags probed = probed_tags(song);
    for (const auto &[name, text] : expected) EXPECT_EQ(value_of(probed, name), text) << name;
    // Lower-case duplicates of ours were replaced; the song's other tags were kept.
    if (format.ascii_names) {
        for (const auto &[name, text] : expected)
            EXPECT_EQ(occurrences(file_bytes(song), name), 1u) << name;
    }
    EXPECT_EQ(value_of(probed, "title"), value_of(before_tags, "title"));
    if (format.r128) {
        EXPECT_EQ(value_of(probed, "REPLAYGAIN_TRACK_GAIN"), "(none)");
    }
    EXPECT_EQ(decoded_md5(song), audio);
    EXPECT_EQ(stream_md5(song), stream);
    if (format.id3v2_version) {
        EXPECT_EQ(id3v2_version_of(song), format.id3v2_version);
    }
    // No APEv2 or ID3v1 tag appears where there was none.
    EXPECT_EQ(occurrences(file_bytes(song), "APETAGEX"), occurrences(untagged, "APETAGEX"));
    EXPECT_EQ(has_id3v1(file_bytes(song)), has_id3v1(untagged));
    EXPECT_EQ(folder.names(), std::vector<std::string>{format.file});

    // The same values to the precision written: nothing is written.
    const std::string tagged = file_bytes(song);
    const auto again = write_gain_tags(song, format.codec, album_values(-9.501), TagOptions{});
    EXPECT_EQ(again.outcome, TagOutcome::kUnchanged) << again.reason;
    EXPECT_EQ(file_bytes(song), tagged);

    // A track gain that changed replaces the old one; the album tags, not given, go: a player
    // in album mode would apply them in place of the new track gain.
    GainValues track_only;
    track_only.track_lufs = -12.0;
    track_only.track_peak = 0.5;
    const auto changed = write_gain_tags(song, format.codec, track_only, TagOptions{});
    ASSERT_EQ(changed.outcome, TagOutcome::kWritten) << changed.reason;
    const Tags retagged = probed_tags(song);
    if (format.r128) {
        EXPECT_EQ(value_of(retagged, "R128_TRACK_GAIN"), "-2816");  // -11 dB
        EXPECT_EQ(value_of(retagged, "R128_ALBUM_GAIN"), "(none)");
    } else {
        EXPECT_EQ(value_of(retagged, "REPLAYGAIN_TRACK_GAIN"), "-6.00 dB");
        EXPECT_EQ(value_of(retagged, "REPLAYGAIN_TRACK_PEAK"), "0.500000");
        EXPECT_EQ(value_of(retagged, "REPLAYGAIN_ALBUM_GAIN"), "(none)");
        EXPECT_EQ(value_of(retagged, "REPLAYGAIN_ALBUM_PEAK"), "(none)");
    }
    EXPECT_EQ(decoded_md5(song), audio);
    if (format.id3v2_version) {
        EXPECT_EQ(id3v2_version_of(song), format.id3v2_version);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, GainTagFormats, testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(GainTagDryRun, ReportsTheTagsAndWritesNothing) {
    ScratchFolder folder;
    const std::string song = folder.file("song.flac");
    make_song(song, {"-c:a", "flac"});
    struct stat before = {};
    ASSERT_EQ(stat(song.c_str(), &before), 0);
    const std::string bytes = file_bytes(song);

    TagOptions options;
    options.dry_run = true;
    const auto report = write_gain_tags(song, "flac", album_values(-9.5), options);
    EXPECT_EQ(report.outcome, TagOutcome::kWouldWrite) << report.reason;
    EXPECT_EQ(report.tags, kReplayGainTags);

    struct stat after = {};
    ASSERT_EQ(stat(song.c_str(), &after), 0);
    EXPECT_EQ(file_bytes(song), bytes);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"song.flac"});

    // Once tagged, a dry run with the same values says there is nothing to write.
    ASSERT_EQ(write_gain_tags(song, "flac", album_values(-9.5), TagOptions{}).outcome,
              TagOutcome::kWritten);
    EXPECT_EQ(write_gain_tags(song, "flac", album_values(-9.5), options).outcome,
              TagOutcome::kUnchanged);
}

TEST(GainTagReplace, KeepsPermissionsAttributesAndWithPreserveMtimeTheTimes) {
    ScratchFolder folder;
    const std::string song = folder.file("song.mp3");
    make_song(song, {"-c:a", "libmp3lame"});
    ASSERT_EQ(chmod(song.c_str(), 0640), 0);
    ASSERT_EQ(setxattr(song.c_str(), "user.amplora.test", "kept", 4, 0), 0);
    const struct timespec old_times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, song.c_str(), old_times, 0), 0);

    TagOptions options;
    options.preserve_mtime = true;
    ASSERT_EQ(write_gain_tags(song, "mp3float", album_values(-9.5), options).outcome,
              TagOutcome::kWritten);
    struct stat kept = {};
    ASSERT_EQ(stat(song.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    EXPECT_EQ(kept.st_mtim.tv_sec, old_times[1].tv_sec);
    EXPECT_EQ(kept.st_mtim.tv_nsec, old_times[1].tv_nsec);
    EXPECT_EQ(kept.st_atim.tv_sec, old_times[0].tv_sec);
    char attribute[16] = {};
    EXPECT_EQ(getxattr(song.c_str(), "user.amplora.test", attribute, sizeof attribute), 4);
    EXPECT_STREQ(attribute, "kept");

    // Without it the song was modified now.
    GainValues other = album_values(-11.0);
    ASSERT_EQ(write_gain_tags(song, "mp3float", other, TagOptions{}).outcome, TagOutcome::kWritten);
    struct stat touched = {};
    ASSERT_EQ(stat(song.c_str(), &touched), 0);
    EXPECT_GT(touched.st_mtim.tv_sec, old_times[1].tv_sec);
    EXPECT_EQ(touched.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace amplora::gain::tags_test
