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

#include "cli.h"
#include "commands.h"
#include "library_walk.h"
#include "loudness_analysis.h"
#include "progress_line.h"
#include "report_writer.h"
#include "scan_cache.h"
#include "worker_pool.h"

namespace amplora_cli {
namespace {

struct Tally {
    size_t analysed = 0, without_figure = 0, cached = 0, failed = 0;
};

// Collects results in the order files finish and prints them in the order of the walk, each as
// soon as every file before it is done: any number of workers prints the same bytes.
class Scan final : public PoolEvents {
public:
    using Clock = std::chrono::steady_clock;

    // `start`: when the walk began, so that the wall time in the summary counts it too.
    Scan(const Options &options, Clock::time_point start, LibraryWalk walk, ScanCache *cache)
        : options_(options), start_(start), walk_(std::move(walk)), cache_(cache),
          results_(walk_.items.size()), writer_(options.report, stdout),
          progress_(!options.quiet && isatty(STDERR_FILENO), walk_.items.size()) {}

    int run() {
        writer_.begin();
        for (size_t i = 0; i < walk_.items.size(); ++i) {
            const ScanItem &item = walk_.items[i];
            const ScanResult *kept =
                cache_ != nullptr && item.error.empty() ? cache_->find(item) : nullptr;
            if (!item.error.empty()) {
                settle(i, ScanResult{0, ScanStatus::error, item.error, false});
            } else if (kept != nullptr) {
                settle(i, *kept);
            } else {
                queue_.push_back(i);
            }
        }
        print_ready();
        if (!queue_.empty()) {
            std::vector<std::string> paths;
            paths.reserve(queue_.size());
            for (const size_t i : queue_) paths.push_back(walk_.items[i].path);
            std::vector<int> ours;
            if (cache_ != nullptr) ours.push_back(cache_->fd());
            DecoderLibraries libraries;
            WorkerPool pool(options_.jobs, options_.timeout_s, ours);
            pool.run(paths, *this);
        }
        print_ready();
        writer_.end();
        progress_.clear();
        if (!options_.quiet) {
            const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
            std::fprintf(
                stderr,
                "amplora: %zu file%s analysed (%zu without a figure, %zu from the cache), %zu "
                "skipped, %zu failed, in %.2f s\n",
                tally_.analysed, tally_.analysed == 1 ? "" : "s", tally_.without_figure,
                tally_.cached, walk_.skipped, tally_.failed, wall);
        }
        return tally_.without_figure == 0 && tally_.failed == 0 ? 0 : 1;
    }

    void started(size_t task) override {
        progress_.set_current(walk_.items[queue_[task]].path);
        progress_.draw();
    }
    void finished(size_t task, const ScanResult &result) override {
        const size_t i = queue_[task];
        if (cache_ != nullptr) cache_->append(walk_.items[i], result);
        settle(i, result);
        print_ready();
        progress_.draw();
    }
    void tick() override { progress_.draw(); }

private:
    void settle(size_t i, const ScanResult &result) {
        results_[i] = result;
        progress_.add_done(!result.cached && result.status != ScanStatus::error);
        if (result.cached) ++tally_.cached;
        if (result.status == ScanStatus::error) {
            ++tally_.failed;
        } else {
            ++tally_.analysed;
            if (result.status == ScanStatus::no_figure) ++tally_.without_figure;
        }
    }

    void print_ready() {
        if (next_to_print_ >= results_.size() || !results_[next_to_print_]) return;
        // The progress line shares the terminal with the records when both go there.
        if (stdout_is_terminal_) progress_.clear();
        while (next_to_print_ < results_.size() && results_[next_to_print_]) {
            const ScanItem &item = walk_.items[next_to_print_];
            const ScanResult &result = *results_[next_to_print_];
            if (result.status == ScanStatus::error) {
                progress_.clear();
                std::fprintf(stderr, "amplora: %s: %s\n", item.path.c_str(), result.reason.c_str());
            }
            writer_.record(item, result);
            ++next_to_print_;
        }
        progress_.draw();
    }

    const Options &options_;
    Clock::time_point start_;
    LibraryWalk walk_;
    ScanCache *cache_;
    std::vector<size_t> queue_;  // task number -> item
    std::vector<std::optional<ScanResult>> results_;
    size_t next_to_print_ = 0;
    ReportWriter writer_;
    bool stdout_is_terminal_ = isatty(STDOUT_FILENO);
    ProgressLine progress_;
    Tally tally_;
};

}  // namespace

int run_loudness(const Options &options, std::span<char *> files) {
    for (size_t i = 0; i < files.size() && i < options.first_operand; ++i) {
        if (files[i][0] == '-' && files[i][1] != '\0') {
            return usage_error(std::string("unknown option ") + files[i]);
        }
    }
    if (files.empty()) return usage_error("no file or folder given");
    std::unique_ptr<ScanCache> cache;
    if (!options.cache_path.empty()) {
        // Appending records to a song would damage it; a cache never has a song's name.
        if (std::strcmp(dispatched_format(options.cache_path), "unknown") != 0) {
            return usage_error("--cache " + options.cache_path +
                               " is named like a song; a cache is a .jsonl file");
        }
        cache = ScanCache::open(options.cache_path);
        if (!cache) return 2;
    }
    const Scan::Clock::time_point start = Scan::Clock::now();
    Scan scan(options, start, walk_library(files), cache.get());
    return scan.run();
}

}  // namespace amplora_cli
