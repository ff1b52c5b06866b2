// Songs first tagged by other tools (mp3gain, metaflac, vorbisgain, loudgain, an older Opus
// tagger) and then by us, read back by real players: GStreamer's rgvolume and mpv apply our
// gain and no other, and mutagen finds every other tag as it was.
#include <gtest/gtest.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <utility>

#include "gain_tag_texts.h"
#include "gain_tags.h"
#include "media_tools.h"
#include "song_container.h"
#include "tag_editor.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::GainValues;
using amplora::gain::TagOptions;
using amplora::gain::TagOutcome;
using amplora::gain::write_gain_tags;
using TagList = std::vector<std::pair<std::string, std::string>>;

// What players make of a song (tests/gain/tags/player_gains.py).
struct PlayerView {
    std::optional<double> gst_track, gst_album;  // rgvolume's gain, 0 when it finds none
    std::optional<double> mpv_album;             // mpv's, none when it applies none
    TagList tags;                                // as mutagen names them, in file order
};

std::optional<double> number_or_none(const nlohmann::json &value) {
    if (value.is_null()) return std::nullopt;
    return value.get<double>();
}

PlayerView players_of(const std::string &path, bool gstreamer) {
    std::vector<std::string> command = {PLAYER_PYTHON, PLAYER_GAINS_SCRIPT, path};
    if (!gstreamer) command.push_back("--no-gstreamer");
    const CommandResult result = run(command);
    if (result.status != 0) throw std::runtime_error("the players could not read " + path);
    const auto json = nlohmann::json::parse(result.out);
    PlayerView view;
    view.gst_track = number_or_none(json["gst_track"]);
    view.gst_album = number_or_none(json["gst_album"]);
    view.mpv_album = number_or_none(json["mpv_album"]);
    for (const auto &tag : json["tags"]) view.tags.emplace_back(tag[0], tag[1]);
    return view;
}

// The gain values we write: -8.50 dB and 0.900000; with the album, -7.75 dB and 1.023457.
GainValues our_values(bool album) {
    GainValues values;
    values.track_lufs = -9.5;
    values.track_peak = 0.9;
    if (album) {
        values.album_lufs = -10.254;
        values.album_peak = 1.0234567;
    }
    return values;
}

struct PeerCase {
    const char *label;
    const char *file;
    const char *codec;
    std::vector<std::string> encode;
    // Run on the song before we tag it; "{}" stands for its path.
    std::vector<std::vector<std::string>> peers;
    bool album;                     // we write album gains too
    const char *our_prefix;         // how mutagen names our tags: "TXXX:" + name, ...
    std::vector<std::string> gone;  // the tags (as mutagen names them) that our write removes
    bool ordered;                   // Vorbis comments: what stays keeps its order
    bool gstreamer;                 // GStreamer here decodes no AAC or WMA
    double gst_track, gst_album;    // what rgvolume applies after our write
    std::optional<double> mpv_album;
};

void PrintTo(const PeerCase &peer, std::ostream *out) { *out << peer.label; }

const std::vector<std::string> kMp3{"-c:a", "libmp3lame", "-id3v2_version", "0"};

// What a tagger that writes relative volume frames leaves in a song's ID3v2 tag.
constexpr const char *kAddRva2Frames =
    "import sys, mutagen, mutagen.id3 as id3\n"
    "song = mutagen.File(sys.argv[1])\n"
    "if song.tags is None: song.add_tags()\n"
    "song.tags.add(id3.RVA2(desc='track', channel=1, gain=-2.97, peak=0.5))\n"
    "song.tags.add(id3.RVA2(desc='album', channel=1, gain=-3.5, peak=0.5))\n"
    "song.tags.add(id3.TXXX(desc='replaygain_album_gain', text=['-3.50 dB']))\n"
    "song.save()\n";

const PeerCase kPeerCases[] = {
    // mp3gain -s i: ID3v2 with lower-case TXXX gains, its 89 dB reference, RVA2 frames (which
    // GStreamer prefers) and, as -a applied the album gain to the frames, its undo record.
    {"mp3gain_id3v2",
     "song.mp3",
     "mp3float",
     kMp3,
     {{"mp3gain", "-q", "-s", "i", "-a", "{}"}},
     false,
     "TXXX:",
     {"TXXX:replaygain_reference_loudness", "RVA2:track", "RVA2:album",
      "TXXX:replaygain_track_gain", "TXXX:replaygain_track_peak", "TXXX:replaygain_album_gain",
      "TXXX:replaygain_album_peak"},
     false,
     true,
     -8.50,
     -8.50,
     -8.50},
    // Plain mp3gain: an APEv2 tag, which GStreamer reads; its MP3GAIN_* items stay.
    {"mp3gain_ape",
     "song.mp3",
     "mp3float",
     kMp3,
     {{"mp3gain", "-q", "-r", "-c", "{}"}},
     true,
     "TXXX:",
     {"APE:REPLAYGAIN_TRACK_GAIN", "APE:REPLAYGAIN_TRACK_PEAK"},
     false,
     true,
     -8.50,
     -7.75,
     -7.75},
    // loudgain -s e -L: lower-case TXXX frames and a -18 LUFS reference; its range stays.
    {"loudgain_mp3_lower_case",
     "song.mp3",
     "mp3float",
     kMp3,
     {{"loudgain", "-q", "-s", "e", "-L", "{}"}},
     false,
     "TXXX:",
     {"TXXX:replaygain_track_gain", "TXXX:replaygain_track_peak",
      "TXXX:replaygain_reference_loudness"},
     false,
     true,
     -8.50,
     -8.50,
     -8.50},
    // metaflac's album gain, which players in album mode would apply after a track-mode run.
    {"metaflac",
     "song.flac",
     "flac",
     {"-c:a", "flac", "-metadata", "title=Kept"},
     {{"metaflac", "--add-replay-gain", "{}"}},
     false,
     "",
     {"REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
      "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"},
     true,
     true,
     -8.50,
     -8.50,
     -8.50},
    // loudgain's -18 LUFS reference, after which GStreamer ignores every gain of the song.
    {"loudgain_flac",
     "song.flac",
     "flac",
     {"-c:a", "flac"},
     {{"loudgain", "-q", "-a", "-s", "e", "{}"}},
     true,
     "",
     {"REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
      "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"},
     true,
     true,
     -8.50,
     -7.75,
     -7.75},
    {"vorbisgain",
     "song.ogg",
     "vorbis",
     {"-c:a", "libvorbis", "-metadata", "Artist=Kept"},
     {{"vorbisgain", "-q", "-a", "{}"}},
     false,
     "",
     {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
      "REPLAYGAIN_ALBUM_PEAK"},
     true,
     true,
     -8.50,
     -8.50,
     -8.50},
    // An older tagger's ReplayGain comments in Opus, which mpv and GStreamer would apply in
    // place of the R128 gain; GStreamer reads no R128 gain, so it applies none.
    {"opus_old_replaygain",
     "song.opus",
     "opus",
     {"-c:a", "libopus", "-ar", "48000", "-metadata", "REPLAYGAIN_TRACK_GAIN=-10.00 dB",
      "-metadata", "replaygain_track_peak=0.5", "-metadata", "R128_ALBUM_GAIN=-1000"},
     {},
     false,
     "",
     {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_peak", "R128_ALBUM_GAIN"},
     true,
     true,
     0.0,
     0.0,
     -8.50},
    // Lower-case comment names keep their case and order.
    {"flac_lower_case",
     "song.flac",
     "flac",
     {"-c:a", "flac", "-metadata", "title=Kept", "-metadata", "Artist=Kept", "-metadata",
      "replaygain_track_gain=+1.00 dB"},
     {},
     false,
     "",
     {"replaygain_track_gain"},
     true,
     true,
     -8.50,
     -8.50,
     -8.50},
    // Ogg FLAC: the comment block is the second packet; an album gain in lower case.
    {"ogg_flac_lower_case",
     "song.oga",
     "flac",
     {"-c:a", "flac", "-f", "ogg", "-metadata", "title=Kept", "-metadata", "Artist=Kept",
      "-metadata", "replaygain_album_gain=+1.00 dB"},
     {},
     false,
     "",
     {"replaygain_album_gain"},
     true,
     true,
     -8.50,
     -8.50,
     -8.50},
    // RVA2 frames and an album gain in the ID3 chunk of WAV and AIFF files, written with
    // mutagen. GStreamer reads no gain there (and plays no AIFF here).
    {"wav_rva2",
     "song.wav",
     "pcm_s16le",
     {"-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags", "+bitexact"},
     {{PLAYER_PYTHON, "-c", kAddRva2Frames, "{}"}},
     false,
     "TXXX:",
     {"RVA2:track", "RVA2:album", "TXXX:replaygain_album_gain"},
     false,
     true,
     0.0,
     0.0,
     -8.50},
    {"aiff_rva2",
     "song.aiff",
     "pcm_s16be",
     {"-c:a", "pcm_s16be", "-metadata", "title=Kept"},
     {{PLAYER_PYTHON, "-c", kAddRva2Frames, "{}"}},
     false,
     "TXXX:",
     {"RVA2:track", "RVA2:album", "TXXX:replaygain_album_gain"},
     false,
     false,
     0.0,
     0.0,
     -8.50},
    {"loudgain_m4a",
     "song.m4a",
     "aac",
     {"-c:a", "aac", "-metadata", "title=Kept"},
     {{"loudgain", "-q", "-s", "e", "{}"}},
     false,
     "----:com.apple.iTunes:",
     {"----:com.apple.iTunes:REPLAYGAIN_REFERENCE_LOUDNESS",
      "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK"},
     false,
     false,
     0.0,
     0.0,
     -8.50},
    {"loudgain_wma",
     "song.wma",
     "wmav2",
     {"-c:a", "wmav2"},
     {{"loudgain", "-q", "-s", "e", "{}"}},
     false,
     "",
     {"REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"},
     false,
     false,
     0.0,
     0.0,
     -8.50},
};

class GainTagPeers : public testing::TestWithParam<PeerCase> {};

bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TagList sorted(TagList tags) {
    std::sort(tags.begin(), tags.end());
    return tags;
}

TEST_P(GainTagPeers, PlayersApplyOurGainAndEveryOtherTagStays) {
    const PeerCase &peer = GetParam();
    ScratchFolder folder;
    const std::string song = folder.file(peer.file);
    make_song(song, peer.encode);
    for (std::vector<std::string> command : peer.peers) {
        std::replace(command.begin(), command.end(), std::string("{}"), song);
        ASSERT_EQ(run(command).status, 0) << command.front();
    }
    const PlayerView before = players_of(song, peer.gstreamer);
    // The fixture holds the other tools' gains this write must remove.
    for (const std::string &name : peer.gone)
        EXPECT_TRUE(std::any_of(before.tags.begin(), before.tags.end(),
                                [&name](const auto &tag) { return tag.first == name; }))
            << name << " is not in the song before";
    const std::string audio = decoded_md5(song);

    const auto report = write_gain_tags(song, peer.codec, our_values(peer.album), TagOptions{});
    ASSERT_EQ(report.outcome, TagOutcome::kWritten) << report.reason;
    const PlayerView after = players_of(song, peer.gstreamer);
    if (peer.gstreamer) {
        EXPECT_EQ(after.gst_track, peer.gst_track);
        EXPECT_EQ(after.gst_album, peer.gst_album);
    }
    EXPECT_EQ(after.mpv_album, peer.mpv_album);

    // Every tag but the removed ones is there as it was, and ours are there once.
    TagList kept;
    for (const auto &tag : before.tags)
        if (!contains(peer.gone, tag.first)) kept.push_back(tag);
    TagList ours;
    for (const auto &[name, text] : report.tags) ours.emplace_back(peer.our_prefix + name, text);
    if (peer.ordered) {
        ASSERT_EQ(after.tags.size(), kept.size() + ours.size());
        EXPECT_EQ(TagList(after.tags.begin(), after.tags.begin() + static_cast<long>(kept.size())),
                  kept);
        EXPECT_EQ(
            sorted(TagList(after.tags.begin() + static_cast<long>(kept.size()), after.tags.end())),
            sorted(ours));
    } else {
        TagList expected = kept;
        expected.insert(expected.end(), ours.begin(), ours.end());
        EXPECT_EQ(sorted(after.tags), sorted(expected));
    }
    EXPECT_EQ(decoded_md5(song), audio);

    // A second run finds nothing stale and writes nothing.
    const std::string tagged = file_bytes(song);
    EXPECT_EQ(write_gain_tags(song, peer.codec, our_values(peer.album), TagOptions{}).outcome,
              TagOutcome::kUnchanged);
    EXPECT_EQ(file_bytes(song), tagged);
}

INSTANTIATE_TEST_SUITE_P(Peers, GainTagPeers, testing::ValuesIn(kPeerCases),
                         [](const auto &info) { return std::string(info.param.label); });

struct RemovalCase {
    const char *label;
    const char *file;
    amplora::gain::SongContainer container;
    std::vector<std::string> encode;
    std::vector<std::vector<std::string>> peers;
    bool gstreamer;
};

void PrintTo(const RemovalCase &removal, std::ostream *out) { *out << removal.label; }

const RemovalCase kRemovalCases[] = {
    // mp3gain's ID3v2 tag with RVA2 frames, then its APEv2 tag.
    {"mp3gain",
     "song.mp3",
     amplora::gain::SongContainer::kMpeg,
     kMp3,
     {{"mp3gain", "-q", "-s", "i", "-a", "{}"}, {"mp3gain", "-q", "-s", "a", "-r", "-c", "{}"}},
     true},
    {"loudgain_flac",
     "song.flac",
     amplora::gain::SongContainer::kFlac,
     {"-c:a", "flac"},
     {{"loudgain", "-q", "-a", "-s", "e", "{}"}},
     true},
    {"opus",
     "song.opus",
     amplora::gain::SongContainer::kOggOpus,
     {"-c:a", "libopus", "-ar", "48000", "-metadata", "REPLAYGAIN_TRACK_GAIN=-10.00 dB",
      "-metadata", "R128_TRACK_GAIN=-1000", "-metadata", "r128_album_gain=-900"},
     {},
     true},
    {"loudgain_m4a",
     "song.m4a",
     amplora::gain::SongContainer::kMp4,
     {"-c:a", "aac"},
     {{"loudgain", "-q", "-s", "e", "{}"}},
     false},
};

bool is_gain_tag(const std::string &name) {
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("REPLAYGAIN") != std::string::npos ||
           upper.find("R128") != std::string::npos || upper.starts_with("RVA2");
}

class GainTagRemoval : public testing::TestWithParam<RemovalCase> {};

// The set a "remove the gains" mode writes, through the editors on the song itself.
TEST_P(GainTagRemoval, LeavesPlayersNoGainAndKeepsEverythingElse) {
    const RemovalCase &removal = GetParam();
    ScratchFolder folder;
    const std::string song = folder.file(removal.file);
    make_song(song, removal.encode);
    for (std::vector<std::string> command : removal.peers) {
        std::replace(command.begin(), command.end(), std::string("{}"), song);
        ASSERT_EQ(run(command).status, 0) << command.front();
    }
    const PlayerView before = players_of(song, removal.gstreamer);
    ASSERT_TRUE(std::any_of(before.tags.begin(), before.tags.end(),
                            [](const auto &tag) { return is_gain_tag(tag.first); }));
    const amplora::gain::GainTagSet set = amplora::gain::gain_tags_removal_set();
    {
        TagLib::FileStream stream(song.c_str());
        const auto editor = amplora::gain::open_tag_editor(removal.container, &stream);
        ASSERT_TRUE(editor && editor->valid());
        EXPECT_TRUE(editor->holds_stale(set));
        editor->replace(set);
        ASSERT_TRUE(editor->save());
    }
    const PlayerView after = players_of(song, removal.gstreamer);
    if (removal.gstreamer) {
        EXPECT_EQ(after.gst_track, 0.0);
        EXPECT_EQ(after.gst_album, 0.0);
    }
    EXPECT_EQ(after.mpv_album, std::nullopt);
    TagList kept;
    for (const auto &tag : before.tags)
        if (!is_gain_tag(tag.first)) kept.push_back(tag);
    EXPECT_EQ(sorted(after.tags), sorted(kept));
    TagLib::FileStream stream(song.c_str(), true);
    const auto editor = amplora::gain::open_tag_editor(removal.container, &stream);
    ASSERT_TRUE(editor && editor->valid());
    EXPECT_FALSE(editor->holds_stale(set));
}

INSTANTIATE_TEST_SUITE_P(Removal, GainTagRemoval, testing::ValuesIn(kRemovalCases),
                         [](const auto &info) { return std::string(info.param.label); });

// An ID3v1.1 tag: fixed-width fields padded with zeros, the track number in the comment's last
// byte, and a genre number (17: Rock).
std::string id3v1_tag() {
    auto field = [](const std::string &text, size_t width) {
        std::string padded = text;
        padded.resize(width, '\0');
        return padded;
    };
    return "TAG" + field("Title", 30) + field("Artist", 30) + field("Album", 30) + "2001" +
           field("Comment", 28) + std::string(1, '\0') + std::string(1, static_cast<char>(7)) +
           std::string(1, static_cast<char>(17));
}

// An MP3 whose only tag is ID3v1: FFmpeg reads the ID3v1 tag only while there is no ID3v2
// tag, so the new ID3v2 tag takes over its fields, and the ID3v1 tag stays as it was.
TEST(GainTagId3v1, TheNewId3v2TagKeepsWhatFfmpegRead) {
    ScratchFolder folder;
    const std::string song = folder.file("song.mp3");
    make_song(song, {"-c:a", "libmp3lame", "-id3v2_version", "0"});
    {
        std::ofstream out(song, std::ios::binary | std::ios::app);
        out << id3v1_tag();
    }
    const std::string bytes = file_bytes(song);
    ASSERT_NE(bytes.compare(0, 3, "ID3"), 0);  // no ID3v2 tag
    const auto probed = probed_tags(song);
    for (const char *field : {"title", "artist", "album", "date", "comment", "track", "genre"})
        ASSERT_NE(probed.find(field), probed.end()) << field;
    const PlayerView before = players_of(song, true);

    const auto report = write_gain_tags(song, "mp3float", our_values(false), TagOptions{});
    ASSERT_EQ(report.outcome, TagOutcome::kWritten) << report.reason;
    auto tagged = probed_tags(song);
    for (const char *field : {"title", "artist", "album", "date", "comment", "track", "genre"})
        EXPECT_EQ(tagged[field], probed.at(field)) << field;
    EXPECT_EQ(tagged["REPLAYGAIN_TRACK_GAIN"], "-8.50 dB");
    const std::string after = file_bytes(song);
    EXPECT_EQ(after.compare(0, 3, "ID3"), 0);
    EXPECT_EQ(after.substr(after.size() - 128), bytes.substr(bytes.size() - 128));
    // The ID3v2 tag holds the ID3v1 fields; the ID3v1 tag is still there.
    const PlayerView view = players_of(song, true);
    TagList expected = before.tags;
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected.front().first, "ID3v1");
    expected.insert(expected.end(), {{"TIT2", "Title"},
                                     {"TPE1", "Artist"},
                                     {"TALB", "Album"},
                                     {"TDRC", "2001"},
                                     {"COMM", "Comment"},
                                     {"TRCK", "7"},
                                     {"TCON", "Rock"},
                                     {"TXXX:REPLAYGAIN_TRACK_GAIN", "-8.50 dB"},
                                     {"TXXX:REPLAYGAIN_TRACK_PEAK", "0.900000"}});
    EXPECT_EQ(sorted(view.tags), sorted(expected));
    EXPECT_EQ(view.gst_track, -8.50);
}

}  // namespace
}  // namespace amplora::gain::tags_test
