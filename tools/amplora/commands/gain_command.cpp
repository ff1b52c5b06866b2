// amplora gain FILE|FOLDER...: ReplayGain 2.0 loudness, gains, peaks and loudness range of each
// song, on the same scanner as the loudness figure (walk, workers, reports). With --album the
// songs of a folder (or, with --album-of-args, every song given) are measured by one worker, so
// that their album loudness gates over all their blocks together. Tags are written only with
// --tag.
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "file_identity.h"
#include "gain_figures.h"
#include "gain_library.h"
#include "gain_result_json.h"
#include "library_report_html.h"
#include "library_walk.h"
#include "report_writer.h"
#include "scan_cache.h"
#include "scan_session.h"

namespace amplora::cli {
namespace {

using amplora::gain::MeasuredSong;
using amplora::gain::SongMeasurement;

// What FFmpeg reads that a library holds, by the file's extension.
const char *gain_format_of(const std::string &path) {
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return "unknown";
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, const char *, std::less<>> formats = {
        {"mp3", "mp3"},   {"aac", "aac"}, {"m4a", "mp4"},  {"mp4", "mp4"},   {"m4b", "mp4"},
        {"flac", "flac"}, {"ogg", "ogg"}, {"oga", "ogg"},  {"opus", "opus"}, {"wma", "wma"},
        {"asf", "wma"},   {"wav", "wav"}, {"aif", "aiff"}, {"aiff", "aiff"}, {"aifc", "aiff"},
    };
    const auto found = formats.find(extension);
    return found == formats.end() ? "unknown" : found->second;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A task's songs: each its path and, when the cache holds the song's measurement and the run
// may use it, that measurement as JSON (else nothing), all separated by NULs (no path or JSON
// text holds one).
struct TaskSong {
    std::string path;
    std::optional<amplora::gain::GainResult> cached;
};

std::vector<TaskSong> songs_of_task(const std::string &task) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = task.find('\0', start);
        fields.push_back(task.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<TaskSong> songs;
    for (size_t k = 0; k + 1 < fields.size(); k += 2) {
        TaskSong song{fields[k], std::nullopt};
        if (!fields[k + 1].empty())
            song.cached = gain_result_of_json(Json::parse(fields[k + 1], nullptr, false));
        songs.push_back(std::move(song));
    }
    return songs;
}

enum class AlbumGrouping { kNone, kByFolder, kAllGiven };

GainPolicy policy_of(const Options &options) {
    GainPolicy policy(options.target_lufs);
    policy.max_peak_dbtp = options.max_peak_dbtp;
    policy.clip_protect = options.clip_protect;
    return policy;
}

constexpr int kHeapTopPadBytes = 4 << 20;

// "" for the sampled mode's default limits, else "@ERROR,BUDGET" as the options gave them.
std::string sampled_limits_suffix(const Options &options) {
    const amplora::gain::SampledLimits defaults;
    if (options.fast_error_lu == defaults.error_lu && options.fast_budget == defaults.budget)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "@%.17g,%.17g", options.fast_error_lu, options.fast_budget);
    return text;
}

// What a worker does with a task: measure its songs, the album they form, and tag them.
class GainJob {
public:
    GainJob(const Options &options, const amplora::gain::GainEntry &entry)
        : entry_(entry), policy_(policy_of(options)),
          mode_(options.fast ? amplora::gain::MeasureMode::kSampled
                             : amplora::gain::MeasureMode::kFull),
          album_(options.album || options.album_of_args), tag_(options.tag || options.dry_run),
          remove_(options.remove), skip_tagged_(options.skip_tagged), singles_(options.library) {
        limits_.error_lu = options.fast_error_lu;
        limits_.budget = options.fast_budget;
        tag_options_.dry_run = options.dry_run;
        tag_options_.preserve_mtime = options.preserve_mtime;
        tag_options_.announce_copy = announce_temporary_file;
        tag_options_.lowercase_names = options.lowercase_names;
        tag_options_.id3v2_version = options.id3v2_version;
        using OpusGain = amplora::gain::TagOptions::OpusGain;
        tag_options_.opus_gain = options.opus_gain == "header" ? OpusGain::kHeader
                                 : options.opus_gain == "both" ? OpusGain::kBoth
                                                               : OpusGain::kTags;
    }

    std::vector<ScanResult> run(const std::string &task, int song_threads) const {
        const std::vector<TaskSong> task_songs = songs_of_task(task);
        std::vector<std::string> paths;
        paths.reserve(task_songs.size());
        for (const TaskSong &song : task_songs) paths.push_back(song.path);
        if (remove_) return remove_gains(paths);
        // A folder of one song is a single, not an album, in a library's run.
        const bool album = album_ && !(singles_ && paths.size() == 1);
        if (skip_tagged_) {
            if (auto skipped = skipped_as_tagged(paths, album)) return *skipped;
        }
        if (auto served = served_from_cache(task_songs)) return *served;
        const std::vector<std::unique_ptr<MeasuredSong>> songs = measure(paths, song_threads);

        std::optional<amplora::gain::AlbumLoudness> album_figures;
        if (album) {
            std::vector<const MeasuredSong *> measured;
            for (const auto &song : songs) {
                if (song->result().ok) measured.push_back(song.get());
            }
            if (!measured.empty()) {
                const SongMeasurement figures = entry_.measure_album(measured);
                if (figures.ok)
                    album_figures = amplora::gain::AlbumLoudness{
                        figures.loudness, static_cast<int64_t>(paths.size())};
            }
        }

        std::vector<ScanResult> results;
        results.reserve(songs.size());
        for (size_t k = 0; k < songs.size(); ++k) {
            const SongMeasurement &song = songs[k]->result();
            if (!song.ok) {
                results.push_back(gain_result(song, album_figures, nullptr));
                continue;
            }
            amplora::gain::GainResult measured =
                gain_result(song, album_figures, nullptr).gain.value();
            results.push_back(tagged(paths[k], std::move(measured), song.identity));
        }
        return results;
    }

private:
    // The songs' measurements in their order, `threads` of them at a time: each song's
    // measurement is its own, so the figures are the same for any number.
    std::vector<std::unique_ptr<MeasuredSong>> measure(const std::vector<std::string> &paths,
                                                       int threads) const {
        std::vector<std::unique_ptr<MeasuredSong>> songs(paths.size());
        std::atomic<size_t> next{0};
        std::mutex failure_lock;
        std::exception_ptr failure;
        auto measure_next = [&] {
            try {
                for (size_t k = next++; k < paths.size(); k = next++)
                    songs[k] = entry_.measure_song(paths[k], mode_, limits_);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failure_lock);
                failure = std::current_exception();
            }
        };
        const size_t helpers =
            std::min(paths.size(), static_cast<size_t>(std::max(threads, 1))) - 1;
        std::vector<std::jthread> others;
        for (size_t k = 0; k < helpers; ++k) others.emplace_back(measure_next);
        measure_next();
        others.clear();  // joins them
        if (failure) std::rethrow_exception(failure);
        return songs;
    }

    // The container alone says which tags the song holds: nothing is decoded.
    std::vector<ScanResult> remove_gains(const std::vector<std::string> &paths) const {
        std::vector<ScanResult> results;
        for (const std::string &path : paths) {
            const SongMeasurement probe = entry_.probe_song(path);
            if (!probe.ok) {
                results.push_back(gain_removal_result(probe, nullptr));
                continue;
            }
            amplora::gain::TagOptions options = tag_options_;
            options.measured = probe.identity;
            const amplora::gain::TagReport report =
                entry_.remove_gain_tags(path, probe.format.codec, options);
            results.push_back(gain_removal_result(probe, &report));
        }
        return results;
    }

    // The task's songs all hold the gains of the mode (an album's songs all: a part of an album
    // cannot be measured alone), or none is skipped.
    std::optional<std::vector<ScanResult>> skipped_as_tagged(const std::vector<std::string> &paths,
                                                             bool album) const {
        std::vector<ScanResult> results;
        for (const std::string &path : paths) {
            const SongMeasurement probe = entry_.probe_song(path);
            if (!probe.ok || !entry_.check_gain_tags(path, probe.format.codec, album).complete)
                return std::nullopt;
            results.push_back(gain_skipped_result(probe));
        }
        return results;
    }

    // The task's songs as the cache holds them, when every one does and is still the file it
    // was (its inode, size and modification time): nothing is decoded, and a tagging run only
    // looks at the tags (an album's songs all, or none: its loudness is of them all).
    std::optional<std::vector<ScanResult>>
    served_from_cache(const std::vector<TaskSong> &songs) const {
        std::vector<std::optional<amplora::gain::FileIdentity>> identities;
        for (const TaskSong &song : songs) {
            if (!song.cached || !song.cached->stamp) return std::nullopt;
            identities.push_back(amplora::gain::identity_of_path(song.path));
            if (amplora::gain::stamp_of(identities.back()) != song.cached->stamp)
                return std::nullopt;
        }
        std::vector<ScanResult> results;
        for (size_t k = 0; k < songs.size(); ++k) {
            ScanResult result = tagged(songs[k].path, *songs[k].cached, identities[k]);
            result.cached = true;
            results.push_back(std::move(result));
        }
        return results;
    }

    // The result of a song's measurement, its tags written when the run asks for them: the
    // gains of the policy, the tag writer's outcome, and the file as the write left it.
    ScanResult tagged(const std::string &path, amplora::gain::GainResult measured,
                      const std::optional<amplora::gain::FileIdentity> &identity) const {
        const std::optional<amplora::gain::Loudness> album =
            measured.album ? std::optional(measured.album->loudness) : std::nullopt;
        const std::optional<amplora::gain::GainValues> values =
            amplora::gain::gain_values(policy_, measured.loudness, album);
        if (!tag_ || !values) return gain_result(std::move(measured), nullptr);
        amplora::gain::TagOptions options = tag_options_;
        options.measured = identity;
        const amplora::gain::TagReport report =
            entry_.write_gain_tags(path, measured.format.codec, *values, options);
        // The song is a new file now: the cache's record answers for that one.
        if (report.outcome == amplora::gain::TagOutcome::kWritten)
            measured.stamp = amplora::gain::stamp_of(amplora::gain::identity_of_path(path));
        return gain_result(std::move(measured), &report);
    }

    const amplora::gain::GainEntry &entry_;
    GainPolicy policy_;
    amplora::gain::MeasureMode mode_;
    amplora::gain::SampledLimits limits_;  // what --fast aims for
    bool album_;
    bool tag_;
    bool remove_;
    bool skip_tagged_;
    bool singles_;
    amplora::gain::TagOptions tag_options_;
};

class GainScan final : public ScanKind {
public:
    GainScan(const Options &options, const amplora::gain::GainEntry &entry)
        : job_(options, entry), grouping_(options.album_of_args ? AlbumGrouping::kAllGiven
                                          : options.album       ? AlbumGrouping::kByFolder
                                                                : AlbumGrouping::kNone),
          fast_(options.fast), tag_(options.tag || options.dry_run),
          limits_suffix_(sampled_limits_suffix(options)), jobs_(std::max(options.jobs, 1)) {
        // Each window of --fast takes about 1 MB of libebur128's states and gives most of it
        // back; without a pad glibc returns the heap's top to the system each time and the next
        // window faults it in again, a tenth of the sampled measurement's time. The workers
        // inherit this.
        mallopt(M_TOP_PAD, kHeapTopPadBytes);
    }

    std::vector<std::vector<size_t>> group(const LibraryWalk &walk,
                                           const std::vector<size_t> &pending) const override {
        if (grouping_ == AlbumGrouping::kNone) return ScanKind::group(walk, pending);
        if (grouping_ == AlbumGrouping::kAllGiven) return share_cores({pending});
        // An album is a folder; its songs keep the order of the walk, and albums come in the
        // order of their first song.
        std::vector<std::vector<size_t>> albums;
        std::map<std::string, size_t> album_of_folder;
        for (const size_t i : pending) {
            const auto [at, added] =
                album_of_folder.try_emplace(folder_of(walk.items[i].path), albums.size());
            if (added) albums.emplace_back();
            albums[at->second].push_back(i);
        }
        return share_cores(std::move(albums));
    }

    std::vector<std::vector<size_t>> group_cached(const LibraryWalk &walk,
                                                  const std::vector<size_t> &pending,
                                                  const CachedResults &) const override {
        return group(walk, pending);
    }

    std::string task_text(const LibraryWalk &walk,
                          const std::vector<size_t> &files) const override {
        return task_text_cached(walk, files, CachedResults(walk.items.size(), nullptr));
    }

    // An album's songs go with their cached measurements only when each holds the album's
    // loudness over exactly these songs (a folder that gained or lost a song is measured again).
    std::string task_text_cached(const LibraryWalk &walk, const std::vector<size_t> &files,
                                 const CachedResults &cached) const override {
        bool served = true;
        for (const size_t i : files) {
            const ScanResult *kept = cached[i];
            const bool whole =
                kept != nullptr && kept->gain &&
                (grouping_ == AlbumGrouping::kNone ||
                 (kept->gain->album ? kept->gain->album->songs == static_cast<int64_t>(files.size())
                                    : files.size() == 1));
            served = served && whole;
        }
        std::string text;
        for (const size_t i : files) {
            if (!text.empty()) text += '\0';
            text += walk.items[i].path;
            text += '\0';
            if (served) text += json_text(gain_result_json(*cached[i]->gain));
        }
        // An album too large to travel with its measurements is measured again rather than lost.
        if (served && text.size() > kMaxMessageText)
            return task_text_cached(walk, files, CachedResults(walk.items.size(), nullptr));
        return text;
    }

    WorkerAnalysis analysis() const override {
        return [this](const std::string &task) { return job_.run(task, song_threads_); };
    }

    // An album run's records hold the album's loudness too: another mode. A sampled estimate
    // is as good as the error and budget it was made for, so other limits than the defaults
    // are a mode of their own ("fast@0.5,0.4"): a record is never served to a run that asked
    // for a tighter estimate.
    CacheKind cache_kind() const override {
        std::string mode = grouping_ == AlbumGrouping::kNone ? "full" : "album";
        if (fast_) mode = grouping_ == AlbumGrouping::kNone ? "fast" : "fast-album";
        if (fast_) mode += limits_suffix_;
        return {"gain", mode};
    }

    // Tagging runs look at each cached song's tags, and album runs serve whole albums only.
    bool works_on_cached() const override { return tag_ || grouping_ != AlbumGrouping::kNone; }

private:
    // One worker measures an album, so that its songs gate together; with fewer albums than
    // workers, each worker measures as many of its songs at once as leaves no CPU idle (the
    // workers inherit the count).
    std::vector<std::vector<size_t>> share_cores(std::vector<std::vector<size_t>> albums) const {
        if (!albums.empty())
            song_threads_ = std::max<int>(1, jobs_ / static_cast<int>(albums.size()));
        return albums;
    }

    GainJob job_;
    AlbumGrouping grouping_;
    bool fast_ = false;
    bool tag_ = false;
    std::string limits_suffix_;
    int jobs_;
    mutable int song_threads_ = 1;
};

class GainRecords final : public RecordSink {
public:
    GainRecords(ReportFormat format, const GainPolicy &policy, bool quiet)
        : layout_(policy), writer_(format, stdout, layout_), quiet_(quiet) {}

    void begin() override { writer_.begin(); }

    void record(const ScanItem &item, const ScanResult &result) override {
        writer_.record(item, result);
        count_tags(item, result);
    }

    void end() override {
        writer_.end();
        if (quiet_ || tag_counts_.empty()) return;
        std::string counts;
        for (const auto &[outcome, count] : tag_counts_)
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + outcome;
        std::fprintf(stderr, "amplora: tags: %s\n", counts.c_str());
    }

private:
    // Every song that was to be tagged and was not is said on stderr with its reason (a failed
    // one already is, as an error of the run), and the outcomes are counted for the summary.
    void count_tags(const ScanItem &item, const ScanResult &result) {
        if (!result.gain || result.gain->tags.empty()) return;
        const std::string &outcome = result.gain->tags;
        ++tag_counts_[outcome];
        if (outcome == "unsupported" && !quiet_) {
            const std::string &reason = result.gain->tag_reason.empty()
                                            ? std::string("tags not supported")
                                            : result.gain->tag_reason;
            std::fprintf(stderr, "amplora: %s: not tagged: %s\n", terminal_text(item.path).c_str(),
                         terminal_text(reason).c_str());
        }
    }

    GainRecordLayout layout_;
    ReportWriter writer_;
    bool quiet_;
    std::map<std::string, size_t> tag_counts_;
};

}  // namespace

int run_gain(const Options &given, std::span<char *> files) {
    if (files.empty()) return usage_error("no file or folder given");
    // A library is its folders' albums (a folder of one song a single), tagged, skipping what
    // is tagged already.
    Options options = given;
    if (options.library) options.album = options.tag = options.skip_tagged = true;
    if (options.fast && options.tag) {
        return usage_error("--fast gives estimates and never writes tags; drop --tag or --fast");
    }
    if (options.album && options.album_of_args) {
        return usage_error("--album and --album-of-args exclude each other");
    }
    // A removal measures nothing that a cache could keep.
    if (!options.cache_path.empty() && options.remove) {
        return usage_error("gain keeps a cache of measurements: not with --remove");
    }
    std::unique_ptr<ScanCache> cache;
    if (!options.cache_path.empty()) {
        if (std::string(gain_format_of(options.cache_path)) != "unknown") {
            return usage_error("--cache " + options.cache_path +
                               " is named like a song; a cache is a .jsonl, .sqlite or .db file");
        }
        cache = ScanCache::open(options.cache_path);
        if (!cache) return 2;
    }
    std::unique_ptr<LibraryReportHtml> page;
    if (!options.html_path.empty()) {
        if (std::string(gain_format_of(options.html_path)) != "unknown") {
            return usage_error("--html " + options.html_path +
                               " is named like a song; the page is an .html file");
        }
        std::string why;
        page = LibraryReportHtml::create(options.html_path, policy_of(options), &why);
        if (!page) return usage_error("--html " + terminal_text(options.html_path) + ": " + why);
    }
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const std::unique_ptr<GainLibrary> library = GainLibrary::open(&error);
    if (!library) {
        std::fprintf(stderr, "amplora: cannot open the gain library: %s\n", error.c_str());
        return 2;
    }
    const GainScan kind(options, library->entry());
    GainRecords records(options.report, policy_of(options), options.quiet);
    std::optional<RecordTee> both;
    if (page) both.emplace(records, *page);
    const int status =
        run_scan(ScanSetup{options, kind, both ? static_cast<RecordSink &>(*both) : records,
                           cache.get(), start},
                 walk_library(files, gain_format_of,
                              "MP3, AAC, M4A/MP4, FLAC, Ogg Vorbis, Opus, WMA, WAV, AIFF"));
    if (page && !page->written()) {
        std::fprintf(stderr, "amplora: --html %s: %s\n", terminal_text(options.html_path).c_str(),
                     page->error().c_str());
        return std::max(status, 1);
    }
    return status;
}

}  // namespace amplora::cli
