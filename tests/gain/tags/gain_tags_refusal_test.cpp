// Songs the writer must leave alone, each byte for byte, with no file left beside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>

#include "gain_tags.h"
#include "media_tools.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::GainValues;
using amplora::gain::TagOptions;
using amplora::gain::TagOutcome;
using amplora::gain::write_gain_tags;

// The default loudness suits the ordinary cases; the silent case passes minus infinity instead.
GainValues track_values(double track_lufs = -9.5) {
    GainValues values;
    values.track_lufs = track_lufs;
    values.track_peak = 0.9;
    return values;
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on.
void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct RefusalCase {
    const char *label;
    const char *file;
    std::vector<std::string> encode;  // empty: the file is made by `prepare` alone
    const char *codec;
    // Turns the song into the case; returns the path handed to the writer.
    std::function<std::string(const ScratchFolder &, const std::string &song)> prepare;
    TagOutcome outcome;
    // Matched as a prefix, so a case can leave out the end of a longer message.
    const char *reason;  // the start of the reason
    // Last and with a default, so that only a case about loudness has to name it.
    double track_lufs = -9.5;
};

// The bytes of a regular file; a FIFO is not opened, as that would wait for a writer.
std::string regular_file_bytes(const std::string &path) {
    struct stat status = {};
    // lstat does not follow links, so a symbolic link gives the marker and not its target's bytes.
    // A FIFO gives the same marker before and after, which still compares equal.
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "(not a file)";
    return file_bytes(path);
}

const std::vector<std::string> kMp3 = {"-c:a", "libmp3lame"};

std::string as_is(const ScratchFolder &, const std::string &song) { return song; }

const RefusalCase kRefusals[] = {
    {"read_only", "song.mp3", kMp3, "mp3float",
     [](const ScratchFolder &, const std::string &song) {
         chmod(song.c_str(), 0444);
         return song;
     },
     TagOutcome::kRefused, "read-only"},
    {"hard_link", "song.mp3", kMp3, "mp3float",
     [](const ScratchFolder &folder, const std::string &song) {
         // The second name raises the inode's link count to 2, the number the expected reason
         // quotes.
         link(song.c_str(), folder.file("other name.mp3").c_str());
         return song;
     },
     TagOutcome::kRefused, "hard-linked elsewhere (2 links)"},
    {"symbolic_link", "song.mp3", kMp3, "mp3float",
     [](const ScratchFolder &folder, const std::string &) {
         const std::string link_path = folder.file("link.mp3");
         // The target is relative, so it resolves inside the scratch folder. The writer gets the
         // link, while the test compares the bytes of the song behind it.
         symlink("song.mp3", link_path.c_str());
         return link_path;
     },
     TagOutcome::kRefused, "is a symbolic link"},
    {"fifo",
     "song.mp3",
     {},
     "mp3float",
     [](const ScratchFolder &, const std::string &song) {
         // mkfifo fails if the name is taken, which is why this case encodes no song first.
         mkfifo(song.c_str(), 0644);
         return song;
     },
     TagOutcome::kRefused,
     "not a regular file"},
    {"codec_mismatch", "song.mp3", kMp3, "flac", as_is, TagOutcome::kRefused,
     "the file holds MPEG audio but its audio stream was decoded as \"flac\""},
    {"silent", "song.mp3", kMp3, "mp3float", as_is, TagOutcome::kRefused, "silent",
     -std::numeric_limits<double>::infinity()},
    {"adts",
     "song.aac",
     {"-c:a", "aac"},
     "aac",
     as_is,
     TagOutcome::kUnsupported,
     "tags not supported for ADTS streams"},
    // FFmpeg writes an INFO list into WAV files, and then ignores an ID3 chunk beside it.
    {"wav_with_info",
     "song.wav",
     {"-c:a", "pcm_s16le"},
     "pcm_s16le",
     as_is,
     TagOutcome::kUnsupported,
     "tags not supported in WAV files with INFO or bext metadata"},
    {"damaged",
     "song.flac",
     {},
     "flac",
     [](const ScratchFolder &, const std::string &song) {
         // The marker is right but the first block header is not: 0x5a gives block type 90 where
         // STREAMINFO (0) must stand, and the length 0x5a5a5a is 5,921,370 bytes with under 300
         // left.
         write_bytes(song, std::string("fLaC") + std::string(300, '\x5a'));
         return song;
     },
     TagOutcome::kFailed,
     "not a valid FLAC file"},
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const RefusalCase &refusal, std::ostream *out) { *out << refusal.label; }

class GainTagRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(GainTagRefusals, LeavesTheSongAsItWas) {
    const RefusalCase &refusal = GetParam();
    ScratchFolder folder;
    const std::string song = folder.file(refusal.file);
    if (!refusal.encode.empty()) make_song(song, refusal.encode);
    const std::string path = refusal.prepare(folder, song);
    // Listed after `prepare`, so a link it added counts as expected and only what the writer
    // leaves behind shows up.
    const std::vector<std::string> names = folder.names();
    const std::string bytes = regular_file_bytes(song);
    struct stat before = {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    // Both runs use the same song, and the state is compared once after them, so a change made by
    // either one is caught.
    for (const bool dry_run : {false, true}) {
        TagOptions options;
        options.dry_run = dry_run;
        const auto report =
            write_gain_tags(path, refusal.codec, track_values(refusal.track_lufs), options);
        EXPECT_EQ(report.outcome, refusal.outcome) << report.reason;
        // rfind with position 0 can match only at the start: it returns 0 for a prefix and npos
        // otherwise.
        EXPECT_EQ(report.reason.rfind(refusal.reason, 0), 0u) << report.reason;
    }
    EXPECT_EQ(folder.names(), names);
    EXPECT_EQ(regular_file_bytes(song), bytes);
    struct stat after = {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // A copy renamed over the song could hold equal bytes, but it would have another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// The label becomes the end of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Songs, GainTagRefusals, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.label); });

// The driver is the worker's loop in small: a damaged song among good ones fails, the others
// are tagged.
TEST(GainTagFailures, DamagedSongFailsAlone) {
    ScratchFolder folder;
    make_song(folder.file("a.mp3"), kMp3);
    write_bytes(folder.file("b.flac"), std::string("fLaC") + std::string(300, '\x5a'));
    make_song(folder.file("c.flac"), {"-c:a", "flac"});
    const std::string damaged = file_bytes(folder.file("b.flac"));

    // The loudness and peak come before the "--", then one codec and path pair for each song.
    const CommandResult result =
        run({GAIN_TAG_DRIVER, "-9.5", "0.9", "--", "mp3float", folder.file("a.mp3"), "flac",
             folder.file("b.flac"), "flac", folder.file("c.flac")});
    EXPECT_EQ(result.status, 1);
    // Each line is outcome, reason and path split by tabs; a written song has an empty reason,
    // hence two tabs in a row.
    EXPECT_EQ(result.out, "written\t\t" + folder.file("a.mp3") +
                              "\nfailed\tnot a valid FLAC file\t" + folder.file("b.flac") +
                              "\nwritten\t\t" + folder.file("c.flac") + "\n");
    EXPECT_EQ(file_bytes(folder.file("b.flac")), damaged);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.mp3", "b.flac", "c.flac"}));
    // The gain is the -18 LUFS reference less the loudness: -18 - (-9.5) = -8.5 dB. The song after
    // the damaged one has it, so the loop went on.
    EXPECT_EQ(probed_tags(folder.file("c.flac")).at("REPLAYGAIN_TRACK_GAIN"), "-8.50 dB");
}

}  // namespace
}  // namespace amplora::gain::tags_test
