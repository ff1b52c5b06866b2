// The writer never reports a song written unless its copy holds the song's audio: damaged
// songs, write errors in the middle of TagLib's save, and songs changed between their
// measurement and the rename all leave the song byte for byte as it was, with nothing beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>

#include "file_identity.h"
#include "gain_tags.h"
#include "media_tools.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::FileIdentity;
using amplora::gain::GainValues;
using amplora::gain::TagOptions;
using amplora::gain::TagOutcome;
using amplora::gain::TagReport;
using amplora::gain::write_gain_tags;

GainValues track_values() {
    GainValues values;
    values.track_lufs = -9.5;
    values.track_peak = 0.9;
    return values;
}

void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

FileIdentity identity_now(const std::string &path) {
    const auto identity = amplora::gain::identity_of_path(path);
    if (!identity) throw std::runtime_error("cannot stat " + path);
    return *identity;
}

// A failed song is exactly as it was, and no copy is left beside it.
void expect_left_alone(const ScratchFolder &folder, const std::string &name,
                       const std::string &bytes) {
    const std::string now = file_bytes(folder.file(name));
    EXPECT_TRUE(now == bytes) << name << " changed: " << bytes.size() << " bytes before, "
                              << now.size() << " after";
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
}

void add_to_size_field(std::string &bytes, size_t at, int64_t delta, bool big_endian, int width) {
    uint64_t value = 0;
    for (int k = 0; k < width; ++k) {
        const int shift = big_endian ? 8 * (width - 1 - k) : 8 * k;
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + k])) << shift;
    }
    value += static_cast<uint64_t>(delta);
    for (int k = 0; k < width; ++k) {
        const int shift = big_endian ? 8 * (width - 1 - k) : 8 * k;
        bytes[at + k] = static_cast<char>((value >> shift) & 0xff);
    }
}

struct DamagedSong {
    const char *label;
    const char *file;
    std::vector<std::string> encode;
    const char *codec;
    std::function<void(std::string &)> damage;
};

const DamagedSong kDamaged[] = {
    // The sound data chunk claims one byte more than the file holds.
    {"aiff_ssnd_one_byte_long",
     "song.aiff",
     {"-c:a", "pcm_s16be"},
     "pcm_s16be",
     [](std::string &bytes) { add_to_size_field(bytes, bytes.find("SSND") + 4, 1, true, 4); }},
    // An interrupted copy: the last 1,000 bytes are missing.
    {"aiff_cut_short",
     "song.aiff",
     {"-c:a", "pcm_s16be"},
     "pcm_s16be",
     [](std::string &bytes) { bytes.resize(bytes.size() - 1000); }},
    // The ASF header object claims one byte more than it holds.
    {"wma_header_one_byte_long",
     "song.wma",
     {"-c:a", "wmav2"},
     "wmav2",
     [](std::string &bytes) { add_to_size_field(bytes, 16, 1, false, 8); }},
};

void PrintTo(const DamagedSong &song, std::ostream *out) { *out << song.label; }

class GainTagDamaged : public testing::TestWithParam<DamagedSong> {};

TEST_P(GainTagDamaged, PlayableButDamagedSongIsNeverWrittenOverItsAudio) {
    const DamagedSong &song = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file(song.file);
    make_song(path, song.encode);
    std::string bytes = file_bytes(path);
    song.damage(bytes);
    write_bytes(path, bytes);
    const std::string audio = decoded_md5(path);
    ASSERT_EQ(audio.find("cannot decode"), std::string::npos) << "the damaged song must play";

    const TagReport report = write_gain_tags(path, song.codec, track_values(), TagOptions{});
    if (report.outcome == TagOutcome::kWritten) {
        EXPECT_EQ(decoded_md5(path), audio) << "written, but the audio changed";
    } else {
        EXPECT_EQ(report.outcome, TagOutcome::kFailed) << report.reason;
        expect_left_alone(folder, song.file, bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, GainTagDamaged, testing::ValuesIn(kDamaged),
                         [](const auto &info) { return std::string(info.param.label); });

// Random damage to the first bytes of each format, where the headers, chunk sizes and tags are:
// whatever the writer makes of it, a song it calls written plays as before, and any other is
// untouched.
TEST(GainTagDamaged, MutatedSongsOfEveryFormatDecodeAsBeforeOrStayUntouched) {
    struct Seed {
        const char *file, *codec;
        std::vector<std::string> encode;
    };
    const Seed seeds[] = {
        {"m.mp3", "mp3float", {"-c:a", "libmp3lame", "-metadata", "title=T"}},
        {"m.flac", "flac", {"-c:a", "flac"}},
        {"m.m4a", "aac", {"-c:a", "aac"}},
        {"m.ogg", "vorbis", {"-c:a", "libvorbis"}},
        {"m.opus", "opus", {"-c:a", "libopus", "-ar", "48000"}},
        {"m.wma", "wmav2", {"-c:a", "wmav2"}},
        {"m.wav", "pcm_s16le", {"-c:a", "pcm_s16le"}},
        {"m.aiff", "pcm_s16be", {"-c:a", "pcm_s16be"}},
    };
    constexpr int kMutationsPerSeed = 6;
    std::mt19937 random(20270102);
    for (const Seed &seed : seeds) {
        ScratchFolder source;
        make_song(source.file(seed.file), seed.encode);
        const std::string original = file_bytes(source.file(seed.file));
        for (int k = 0; k < kMutationsPerSeed; ++k) {
            std::string bytes = original;
            // Every other mutation cuts the song short; all change a few header bytes.
            if (k % 2 == 1) bytes.resize(bytes.size() - 1 - random() % (bytes.size() / 4));
            const size_t header = std::min<size_t>(bytes.size(), 512);
            for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
                bytes[random() % header] ^= static_cast<char>(1 + random() % 255);
            ScratchFolder folder;
            const std::string path = folder.file(seed.file);
            write_bytes(path, bytes);
            const std::string audio = decoded_md5(path);
            const TagReport report =
                write_gain_tags(path, seed.codec, track_values(), TagOptions{});
            SCOPED_TRACE(std::string(seed.file) + " mutation " + std::to_string(k) + ": " +
                         amplora::gain::tag_outcome_name(report.outcome) + " " + report.reason);
            if (report.outcome == TagOutcome::kWritten) {
                EXPECT_EQ(decoded_md5(path), audio);
                EXPECT_EQ(folder.names(), std::vector<std::string>{seed.file});
            } else {
                expect_left_alone(folder, seed.file, bytes);
            }
        }
    }
}

// Runs the driver with one I/O call on the copy failing.
CommandResult tag_with_fault(const std::string &fault, const std::string &codec,
                             const std::string &path) {
    std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // The fault library comes before the sanitizer's runtime, which is then told not to mind.
    sanitizer += (sanitizer.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    return run({"env", "LD_PRELOAD=" COPY_WRITE_FAULTS, "AMPLORA_TEST_FAULT=" + fault,
                "ASAN_OPTIONS=" + sanitizer, GAIN_TAG_DRIVER, "-9.5", "0.9", "--", codec, path});
}

struct WriteFault {
    const char *fault;
    const char *outcome;
    const char *reason;
};

TEST(GainTagWriteFaults, EveryFailedWriteOrSyncReachesTheResult) {
    const WriteFault faults[] = {
        {"write:1", "failed", "cannot write the temporary copy: No space left on device"},
        // The ID3v2 tag grows at the front: TagLib moves the audio, then writes the tag.
        {"pwrite:1", "failed", "cannot write the tagged copy: No space left on device"},
        {"pwrite:2", "failed", "cannot write the tagged copy: No space left on device"},
        {"fsync:1", "failed", "cannot sync the tagged copy: Input/output error"},
        // After the rename the song is tagged; the folder's sync is still said.
        {"dirsync:1", "written",
         "the folder could not be synced after the rename: Input/output error"},
    };
    for (const WriteFault &fault : faults) {
        SCOPED_TRACE(fault.fault);
        ScratchFolder folder;
        const std::string path = folder.file("song.mp3");
        make_song(path, {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata", "title=T"});
        const std::string bytes = file_bytes(path);
        const CommandResult result = tag_with_fault(fault.fault, "mp3float", path);
        EXPECT_EQ(result.out,
                  std::string(fault.outcome) + "\t" + fault.reason + "\t" + path + "\n");
        if (std::string(fault.outcome) == "failed") {
            EXPECT_EQ(result.status, 1);
            expect_left_alone(folder, "song.mp3", bytes);
        } else {
            EXPECT_EQ(probed_tags(path).at("REPLAYGAIN_TRACK_GAIN"), "-8.50 dB");
        }
    }
}

// The mtime put back as it was: only the change time tells of the edit.
void edit_in_place_keeping_mtime(const std::string &path) {
    struct stat before = {};
    stat(path.c_str(), &before);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(before.st_size / 2));
    file.put('\x55');
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Another song of the same size renamed over the path.
void replace_with_other_song(const ScratchFolder &folder, const std::string &path) {
    const std::string other = folder.path() + "/../other-" + std::to_string(getpid()) + ".mp3";
    std::string bytes = file_bytes(path);
    bytes[bytes.size() / 2] ^= 0x55;
    write_bytes(other, bytes);
    std::rename(other.c_str(), path.c_str());
}

struct Change {
    const char *label;
    bool during_copy;  // made while the copy is written, else between measurement and tagging
    bool replace;      // a song renamed over it, else an edit in place
};

TEST(GainTagChangedSong, ASongChangedSinceItsMeasurementIsNotTagged) {
    const Change changes[] = {
        {"replaced_after_measurement", false, true},
        {"edited_after_measurement", false, false},
        {"edited_while_copied", true, false},
        {"replaced_while_copied", true, true},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.label);
        ScratchFolder folder;
        const std::string path = folder.file("song.mp3");
        make_song(path, {"-c:a", "libmp3lame"});
        TagOptions options;
        options.measured = identity_now(path);
        auto make_change = [&] {
            if (change.replace)
                replace_with_other_song(folder, path);
            else
                edit_in_place_keeping_mtime(path);
        };
        if (change.during_copy)
            options.announce_copy = [&](const std::string &) { make_change(); };
        else
            make_change();
        const std::string bytes = file_bytes(path);

        const TagReport report = write_gain_tags(path, "mp3float", track_values(), options);
        EXPECT_EQ(report.outcome, TagOutcome::kFailed);
        EXPECT_EQ(report.reason, "the song changed while it was measured");
        // During the copy the change comes after `bytes` were read: the song is as changed.
        if (!change.during_copy) expect_left_alone(folder, "song.mp3", bytes);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"song.mp3"});
    }
}

// The copy's name is told before the copy exists, and is the one the writer uses.
TEST(GainTagChangedSong, TheCopyIsAnnouncedBeforeItIsCreated) {
    ScratchFolder folder;
    const std::string path = folder.file("song.flac");
    make_song(path, {"-c:a", "flac"});
    TagOptions options;
    options.measured = identity_now(path);
    std::vector<std::string> announced;
    bool existed = false;
    options.announce_copy = [&](const std::string &copy) {
        announced.push_back(copy);
        struct stat status = {};
        existed = existed || lstat(copy.c_str(), &status) == 0;
    };
    const TagReport report = write_gain_tags(path, "flac", track_values(), options);
    EXPECT_EQ(report.outcome, TagOutcome::kWritten) << report.reason;
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].rfind(folder.path() + "/.song.flac.amplora-tag-", 0), 0u)
        << announced[0];
    EXPECT_FALSE(existed);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"song.flac"});
}

}  // namespace
}  // namespace amplora::gain::tags_test
