#include "scan_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <optional>

#include "progress_line.h"
#include "report_writer.h"
#include "worker_pool.h"

namespace amplora::cli {
namespace {

struct Tally {
    size_t analysed = 0, without_figure = 0, cached = 0, failed = 0;
    size_t unreadable = 0;  // failed because they cannot be opened for reading
};

// Whether this process may open `path` for reading now. Asked of the files that failed only: a
// host without the library's mount fails every file this way, and a song that was read and
// gave no figure never does. It opens nothing, so a FIFO or device is not touched.
bool can_be_read(const std::string &path) {
    return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

// Collects results in the order tasks finish and prints them in the order of the walk, each as
// soon as every file before it is done: any number of workers prints the same bytes.
class Scan final : public PoolEvents {
public:
    using Clock = std::chrono::steady_clock;

    Scan(const ScanSetup &setup, LibraryWalk walk)
        : setup_(setup), walk_(std::move(walk)), results_(walk_.items.size()),
          progress_(!setup.options.quiet && isatty(STDERR_FILENO), walk_.items.size()) {}

    int run() {
        if (setup_.options.verbose) print_skipped();
        setup_.sink.begin();
        if (walk_.items.empty()) {
            // An empty folder, or one of files that are no songs: an empty report, and a word
            // that nothing was found.
            setup_.sink.end();
            std::fprintf(stderr, "amplora: no song found%s\n",
                         walk_.skipped > 0 ? skipped_summary().insert(0, ": ").c_str() : "");
            return 1;
        }
        std::vector<size_t> pending;
        for (size_t i = 0; i < walk_.items.size(); ++i) {
            const ScanItem &item = walk_.items[i];
            const ScanResult *kept = setup_.cache != nullptr && item.error.empty()
                                         ? setup_.cache->find(item, cache_kind_)
                                         : nullptr;
            if (!item.error.empty()) {
                settle(i, ScanResult{0, ScanStatus::kError, item.error, false, {}, false});
            } else if (kept != nullptr && !setup_.kind.works_on_cached()) {
                settle(i, *kept);
            } else {
                if (kept != nullptr) cached_[i] = *kept;
                pending.push_back(i);
            }
        }
        print_ready();
        if (!pending.empty()) analyse(pending);
        print_ready();
        setup_.sink.end();
        progress_.clear();
        if (!setup_.options.quiet) print_summary();
        if (tally_.unreadable == walk_.items.size()) {
            // Not one file could be opened: the files, or the storage they are on, are not
            // there for this run; an engine retries elsewhere rather than keep these records.
            std::fprintf(stderr, "amplora: no file could be read (%zu cannot be opened)\n",
                         tally_.unreadable);
            return kExitNothingRead;
        }
        return tally_.without_figure == 0 && tally_.failed == 0 ? 0 : 1;
    }

    void started(size_t task) override {
        progress_.set_current(terminal_text(walk_.items[tasks_[task].front()].path));
        progress_.draw();
    }
    void finished(size_t task, const std::vector<ScanResult> &results) override {
        const std::vector<size_t> &files = tasks_[task];
        for (size_t k = 0; k < files.size(); ++k) {
            // A task that failed as a whole answers once for all its files.
            const ScanResult &result = results.size() == files.size() ? results[k]
                                       : results.empty()              ? lost_answer()
                                                                      : results.front();
            if (setup_.cache != nullptr)
                setup_.cache->append(walk_.items[files[k]], cache_kind_, result);
            settle(files[k], result);
        }
        print_ready();
        progress_.draw();
    }
    void tick() override { progress_.draw(); }

private:
    static const ScanResult &lost_answer() {
        static const ScanResult lost{
            0, ScanStatus::kError, "the worker gave no answer", false, {}, false};
        return lost;
    }

    void analyse(const std::vector<size_t> &pending) {
        ScanKind::CachedResults cached(walk_.items.size(), nullptr);
        for (size_t i = 0; i < cached_.size(); ++i) {
            if (cached_[i]) cached[i] = &*cached_[i];
        }
        std::vector<std::vector<size_t>> grouped = setup_.kind.group_cached(walk_, pending, cached);
        // Task numbers are only the pool's: each result is settled by its files' places in the
        // walk, whatever order the tasks go out in.
        for (const size_t task : hand_out_order(walk_, grouped, setup_.options.jobs)) {
            tasks_.push_back(std::move(grouped[task]));
        }
        std::vector<PoolTask> tasks;
        tasks.reserve(tasks_.size());
        for (const std::vector<size_t> &files : tasks_) {
            tasks.push_back(
                PoolTask{setup_.kind.task_text_cached(walk_, files, cached), files.size()});
        }
        std::vector<int> ours;
        if (setup_.cache != nullptr) ours.push_back(setup_.cache->fd());
        const std::unique_ptr<WorkerLibraries> libraries = setup_.kind.start_libraries();
        WorkerPool pool(setup_.options.jobs, setup_.options.timeout_s, ours,
                        setup_.kind.analysis());
        pool.run(tasks, *this);
    }

    void settle(size_t i, const ScanResult &result) {
        results_[i] = result;
        progress_.add_done(!result.cached && result.status != ScanStatus::kError);
        if (result.cached) ++tally_.cached;
        if (result.status == ScanStatus::kError) {
            ++tally_.failed;
            if (!can_be_read(walk_.items[i].path)) {
                ++tally_.unreadable;
                results_[i]->unreadable = true;
            }
        } else {
            ++tally_.analysed;
            if (result.status == ScanStatus::kNoFigure) ++tally_.without_figure;
        }
    }

    void print_ready() {
        if (next_to_print_ >= results_.size() || !results_[next_to_print_]) return;
        // The progress line shares the terminal with the records when both go there.
        if (stdout_is_terminal_) progress_.clear();
        while (next_to_print_ < results_.size() && results_[next_to_print_]) {
            const ScanItem &item = walk_.items[next_to_print_];
            const ScanResult &result = *results_[next_to_print_];
            if (result.status == ScanStatus::kError) {
                progress_.clear();
                std::fprintf(stderr, "amplora: %s: %s\n", terminal_text(item.path).c_str(),
                             terminal_text(result.reason).c_str());
            }
            setup_.sink.record(item, result);
            ++next_to_print_;
        }
        progress_.draw();
    }

    void print_summary() const {
        const double wall = std::chrono::duration<double>(Clock::now() - setup_.start).count();
        std::fprintf(stderr,
                     "amplora: %zu file%s analysed (%zu without a figure, %zu from the cache), %s, "
                     "%zu failed, in %.2f s\n",
                     tally_.analysed, tally_.analysed == 1 ? "" : "s", tally_.without_figure,
                     tally_.cached, skipped_summary().c_str(), tally_.failed, wall);
    }

    // "7 skipped (3 .txt, 2 symbolic link, 1 .jpg, 1 FIFO)": the kinds of entries the walk
    // left out, most first.
    std::string skipped_summary() const {
        std::string text = std::to_string(walk_.skipped) + " skipped";
        const auto kinds = skipped_by_kind(walk_.skipped_entries);
        for (size_t k = 0; k < kinds.size(); ++k) {
            text += (k == 0 ? " (" : ", ") + std::to_string(kinds[k].second) + " " +
                    terminal_text(kinds[k].first);
        }
        return kinds.empty() ? text : text + ")";
    }

    void print_skipped() const {
        for (const SkippedEntry &entry : walk_.skipped_entries) {
            std::fprintf(stderr, "amplora: skipped %s (%s)\n", terminal_text(entry.path).c_str(),
                         terminal_text(entry.kind).c_str());
        }
    }

    const ScanSetup &setup_;
    const CacheKind cache_kind_ = setup_.kind.cache_kind();
    LibraryWalk walk_;
    std::vector<std::vector<size_t>> tasks_;  // task number -> its files
    std::vector<std::optional<ScanResult>> results_;
    // What the cache holds for files that still go to a worker (works_on_cached()).
    std::vector<std::optional<ScanResult>> cached_ =
        std::vector<std::optional<ScanResult>>(walk_.items.size());
    size_t next_to_print_ = 0;
    bool stdout_is_terminal_ = isatty(STDOUT_FILENO);
    ProgressLine progress_;
    Tally tally_;
};

}  // namespace

std::vector<std::vector<size_t>> ScanKind::group(const LibraryWalk &,
                                                 const std::vector<size_t> &pending) const {
    std::vector<std::vector<size_t>> tasks;
    tasks.reserve(pending.size());
    for (const size_t i : pending) tasks.push_back({i});
    return tasks;
}

std::vector<size_t> hand_out_order(const LibraryWalk &walk,
                                   const std::vector<std::vector<size_t>> &tasks, int workers) {
    std::vector<size_t> order(tasks.size());
    std::iota(order.begin(), order.end(), size_t{0});
    if (workers <= 1) return order;
    std::vector<int64_t> bytes(tasks.size(), 0);
    for (size_t task = 0; task < tasks.size(); ++task) {
        for (const size_t i : tasks[task]) bytes[task] += std::max<int64_t>(walk.items[i].size, 0);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&bytes](size_t a, size_t b) { return bytes[a] > bytes[b]; });
    return order;
}

std::string ScanKind::task_text(const LibraryWalk &walk, const std::vector<size_t> &files) const {
    return walk.items[files.front()].path;
}

int run_scan(const ScanSetup &setup, LibraryWalk walk) {
    Scan scan(setup, std::move(walk));
    return scan.run();
}

}  // namespace amplora::cli
