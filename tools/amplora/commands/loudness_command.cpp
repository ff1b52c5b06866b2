// amplora [FILE|FOLDER]...: the loudness figure of each song, exactly as the Java app gets it
// (the same busy guard, decoded-audio buffer and analysis, without a JVM), for single files or
// a whole library: folders walked, files analysed by worker processes, results reported in the
// order of the walk and kept in an optional cache.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis_result.h"
#include "cli.h"
#include "codec_library_check.h"
#include "commands.h"
#include "format_check.h"
#include "library_walk.h"
#include "loudness_analysis.h"
#include "report_writer.h"
#include "scan_cache.h"
#include "scan_session.h"

namespace amplora::cli {
namespace {

// The analysis of one file. For a file that holds nothing of its format the library tells no
// more than that it found no frame, or that its demuxer refused the file: its 0 gets the words
// the header commands and gain give that file.
ScanResult scan_file(const std::string &path) {
    ScanResult result = scan_one_file(path);
    const bool nothing_found =
        result.reason == amplora::reason_text(amplora::Reason::kNoFrame) ||
        result.reason == amplora::reason_text(amplora::Reason::kUnreadableStream);
    if (result.status != ScanStatus::kNoFigure || !nothing_found) return result;
    if (std::optional<std::string> words = not_of_its_format(path, dispatched_format(path)))
        result.reason = std::move(*words);
    return result;
}

// The loudness figure: one file a task, through the engine's guarded analysis.
class LoudnessScan final : public ScanKind {
public:
    WorkerAnalysis analysis() const override {
        return [](const std::string &path) { return std::vector<ScanResult>{scan_file(path)}; };
    }
    std::unique_ptr<WorkerLibraries> start_libraries() const override {
        return std::make_unique<Started>();
    }

private:
    struct Started final : WorkerLibraries {
        DecoderLibraries libraries;
    };
};

// The figure's records: plain lines, JSON, JSON lines or CSV.
class LoudnessRecords final : public RecordSink {
public:
    explicit LoudnessRecords(ReportFormat format) : writer_(format, stdout) {}
    void begin() override { writer_.begin(); }
    void record(const ScanItem &item, const ScanResult &result) override {
        writer_.record(item, result);
    }
    void end() override { writer_.end(); }

private:
    ReportWriter writer_;
};

}  // namespace

int run_loudness(const Options &options, std::span<char *> files) {
    if (files.empty()) return usage_error("no file or folder given");
    // Every figure decodes: without the codec library each would be a 0.
    std::string codec_error;
    const std::unique_ptr<OpenCodecLibrary> codec_library = OpenCodecLibrary::open(&codec_error);
    if (!codec_library) {
        std::fprintf(stderr,
                     "amplora: cannot open the codec library: %s; it must stand beside the "
                     "amplora program\n",
                     terminal_text(codec_error).c_str());
        return 2;
    }
    std::unique_ptr<ScanCache> cache;
    if (!options.cache_path.empty()) {
        // Appending records to a song would damage it; a cache never has a song's name.
        if (std::strcmp(dispatched_format(options.cache_path), "unknown") != 0) {
            return usage_error("--cache " + options.cache_path +
                               " is named like a song; a cache is a .jsonl, .sqlite or .db file");
        }
        cache = ScanCache::open(options.cache_path);
        if (!cache) return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const LoudnessScan kind;
    LoudnessRecords records(options.report);
    return run_scan(ScanSetup{options, kind, records, cache.get(), start},
                    walk_library(files, dispatched_format));
}

}  // namespace amplora::cli
