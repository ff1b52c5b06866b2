// A tagging run killed at random points leaves every song decoding to the same audio and with
// either its old tags or its new ones, and nothing beside it but recognisable temporaries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "media_tools.h"

namespace amplora::gain::tags_test {
namespace {

struct KillSong {
    const char *name;
    const char *codec;
    std::vector<std::string> encode;
    bool r128;
};

const std::vector<KillSong> kSongs = {
    {"a.mp3", "mp3float", {"-c:a", "libmp3lame", "-id3v2_version", "3"}, false},
    {"b.flac", "flac", {"-c:a", "flac"}, false},
    {"c.m4a", "aac", {"-c:a", "aac"}, false},
    {"d.ogg", "vorbis", {"-c:a", "libvorbis"}, false},
    {"e.opus", "opus", {"-c:a", "libopus", "-ar", "48000"}, true},
    {"f.wma", "wmav2", {"-c:a", "wmav2"}, false},
    {"g.aiff", "pcm_s16be", {"-c:a", "pcm_s16be"}, false},
};

// Two sets of values the runs alternate between, and the tags each gives.
struct ValueSet {
    const char *track_lufs;
    const char *track_peak;
    std::string gain;  // REPLAYGAIN_TRACK_GAIN
    std::string peak;  // REPLAYGAIN_TRACK_PEAK
    std::string r128;  // R128_TRACK_GAIN
};
const ValueSet kSets[] = {
    {"-9.5", "0.9", "-8.50 dB", "0.900000", "-3456"},
    {"-12.25", "0.5", "-5.75 dB", "0.500000", "-2752"},
};
constexpr int kUntagged = -1;

// Which set a song's tags are from, kUntagged for none; -2 for anything else (torn or mixed).
int tag_set_of(const KillSong &song, const std::map<std::string, std::string> &tags) {
    auto value = [&tags](const std::string &name) {
        const auto found = tags.find(name);
        return found == tags.end() ? std::string() : found->second;
    };
    if (song.r128) {
        const std::string gain = value("R128_TRACK_GAIN");
        if (gain.empty()) return kUntagged;
        for (int set = 0; set < 2; ++set)
            if (gain == kSets[set].r128) return set;
        return -2;
    }
    const std::string gain = value("REPLAYGAIN_TRACK_GAIN"), peak = value("REPLAYGAIN_TRACK_PEAK");
    if (gain.empty() && peak.empty()) return kUntagged;
    for (int set = 0; set < 2; ++set)
        if (gain == kSets[set].gain && peak == kSets[set].peak) return set;
    return -2;
}

std::vector<std::string> driver_args(const ScratchFolder &folder, const ValueSet &set) {
    std::vector<std::string> args = {GAIN_TAG_DRIVER, set.track_lufs, set.track_peak, "--"};
    for (const KillSong &song : kSongs) {
        args.push_back(song.codec);
        args.push_back(folder.file(song.name));
    }
    return args;
}

// Checks what a killed run left beside the songs and removes it: only temporaries named for
// a song, readable by no one the song is not. Returns how many there were.
int clear_temporaries(const ScratchFolder &folder) {
    static const std::regex kTemporary(R"(\.(.+)\.amplora-tag-[A-Za-z0-9]{6})");
    std::set<std::string> songs;
    for (const KillSong &song : kSongs) songs.insert(song.name);
    int found = 0;
    for (const std::string &name : folder.names()) {
        if (songs.count(name)) continue;
        std::smatch match;
        EXPECT_TRUE(std::regex_match(name, match, kTemporary) && songs.count(match[1].str()))
            << "unexpected file " << name;
        // Owner-only while written; the song's own permissions once complete, just before
        // the rename.
        struct stat status = {}, song_status = {};
        EXPECT_EQ(lstat(folder.file(name).c_str(), &status), 0);
        if (match.size() > 1) lstat(folder.file(match[1].str()).c_str(), &song_status);
        EXPECT_TRUE((status.st_mode & 07777) == 0600 ||
                    (status.st_mode & 07777) == (song_status.st_mode & 07777))
            << name << " has mode " << std::oct << (status.st_mode & 07777);
        unlink(folder.file(name).c_str());
        ++found;
    }
    return found;
}

// What a reader no one here wrote makes of each song: the set its tags are from and its
// decoded audio, asked of ffprobe and ffmpeg only for contents not seen before.
class SongReader {
public:
    explicit SongReader(const ScratchFolder &folder) : folder_(folder) {}

    struct Reading {
        int tag_set;
        std::string audio_md5;
    };
    std::map<std::string, Reading> read_all() {
        std::map<std::string, Reading> readings;
        std::vector<const KillSong *> unseen;
        std::vector<std::string> unseen_bytes;
        std::vector<std::vector<std::string>> commands;
        for (const KillSong &song : kSongs) {
            const std::string path = folder_.file(song.name);
            std::string bytes = file_bytes(path);
            if (const auto seen = seen_.find(bytes); seen != seen_.end()) {
                readings[song.name] = seen->second;
                continue;
            }
            unseen.push_back(&song);
            unseen_bytes.push_back(std::move(bytes));
            commands.push_back(probe_command(path));
            commands.push_back(decoded_md5_command(path));
        }
        const std::vector<CommandResult> results = run_all(commands);
        for (size_t i = 0; i < unseen.size(); ++i) {
            const Reading reading{tag_set_of(*unseen[i], tags_of_probe(results[2 * i])),
                                  results[2 * i + 1].out};
            readings[unseen[i]->name] = reading;
            seen_[unseen_bytes[i]] = reading;
        }
        return readings;
    }

private:
    const ScratchFolder &folder_;
    std::map<std::string, Reading> seen_;
};

TEST(GainTagKill, KilledRunsLeaveEverySongOldOrNewNeverTorn) {
    ScratchFolder folder;
    for (const KillSong &song : kSongs) make_song(folder.file(song.name), song.encode);
    SongReader reader(folder);
    std::map<std::string, int> state;
    std::map<std::string, std::string> audio;
    for (const auto &[name, reading] : reader.read_all()) {
        ASSERT_EQ(reading.tag_set, kUntagged) << name;
        ASSERT_FALSE(reading.audio_md5.empty()) << name;
        state[name] = kUntagged;
        audio[name] = reading.audio_md5;
    }

    // A whole run measures the window the kills are spread over, from before the driver has
    // started to after it has tagged every song.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(driver_args(folder, kSets[1])).status, 0);
    const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    for (const KillSong &song : kSongs) state[song.name] = 1;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(10, whole_run.count() + 1000);
    int temporaries = 0, runs_cut_between_songs = 0;
    constexpr int kRuns = 16;
    for (int run = 0; run < kRuns; ++run) {
        const int set = run % 2;
        const pid_t driver = start(driver_args(folder, kSets[set]));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(driver, SIGKILL);
        int status = 0;
        waitpid(driver, &status, 0);

        int changed = 0;
        for (const auto &[name, reading] : reader.read_all()) {
            EXPECT_TRUE(reading.tag_set == state[name] || reading.tag_set == set)
                << name << " after run " << run << ": tags of set " << reading.tag_set << ", was "
                << state[name] << ", new " << set;
            EXPECT_EQ(reading.audio_md5, audio[name]) << name << " after run " << run;
            changed += reading.tag_set != state[name];
            state[name] = reading.tag_set;
        }
        runs_cut_between_songs += changed > 0 && changed < static_cast<int>(kSongs.size());
        temporaries += clear_temporaries(folder);
    }
    std::cout << "whole run " << whole_run.count() << " us; of " << kRuns
              << " killed runs, cut between songs: " << runs_cut_between_songs
              << ", temporaries left: " << temporaries << "\n";

    // A run to the end tags everything and leaves nothing beside the songs.
    const CommandResult finished = run(driver_args(folder, kSets[0]));
    EXPECT_EQ(finished.status, 0) << finished.out;
    for (const auto &[name, reading] : reader.read_all()) {
        EXPECT_EQ(reading.tag_set, 0) << name;
        EXPECT_EQ(reading.audio_md5, audio[name]) << name;
    }
    EXPECT_EQ(clear_temporaries(folder), 0);
}

}  // namespace
}  // namespace amplora::gain::tags_test
