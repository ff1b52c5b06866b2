/*
 * Drives one scan from the walk to the exit status. Files with a walk error or a kept result are
 * settled at once; the others are grouped into tasks for a pool of workers, which reports back
 * through the PoolEvents methods. A file's index in the walk is also its index in results_, and
 * tasks_ maps the pool's task numbers to such indices, so it has to be filled before the pool
 * runs. Each settled result waits in results_ until its turn to be printed.
 */
#include "scan_session.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "progress_line.h"
#include "worker_pool.h"

namespace amplora_cli {
namespace {

// The counts overlap: `analysed` takes in results from the cache and files without a figure, so 10
// good files of which 7 were cached count as 10 analysed and 7 cached. Only `failed` is apart from
// it.
struct Tally {
    size_t analysed = 0, without_figure = 0, cached = 0, failed = 0;
};

// Collects results in the order tasks finish and prints them in the order of the walk, each as
// soon as every file before it is done: any number of workers prints the same bytes.
class Scan final : public PoolEvents {
public:
    using Clock = std::chrono::steady_clock;

    // The members are initialized in the order of their declaration, so walk_ already owns the
    // items when results_ and progress_ ask for their number. `setup` is kept by reference and
    // must outlive the scan.
    Scan(const ScanSetup &setup, LibraryWalk walk)
        : setup_(setup), walk_(std::move(walk)), results_(walk_.items.size()),
          progress_(!setup.options.quiet && isatty(STDERR_FILENO), walk_.items.size()) {}

    int run() {
        setup_.sink.begin();
        std::vector<size_t> pending;
        for (size_t i = 0; i < walk_.items.size(); ++i) {
            const ScanItem &item = walk_.items[i];
            const ScanResult *kept =
                setup_.cache != nullptr && item.error.empty() ? setup_.cache->find(item) : nullptr;
            if (!item.error.empty()) {
                settle(i, ScanResult{0, ScanStatus::error, item.error, false, {}});
            } else if (kept != nullptr) {
                settle(i, *kept);
            } else {
                pending.push_back(i);
            }
        }
        // Prints the settled files at the head of the walk now, before any worker starts.
        print_ready();
        if (!pending.empty()) analyse(pending);
        print_ready();
        setup_.sink.end();
        progress_.clear();
        if (!setup_.options.quiet) print_summary();
        return tally_.without_figure == 0 && tally_.failed == 0 ? 0 : 1;
    }

    void started(size_t task) override {
        progress_.set_current(walk_.items[tasks_[task].front()].path);
        progress_.draw();
    }
    void finished(size_t task, const std::vector<ScanResult> &results) override {
        const std::vector<size_t> &files = tasks_[task];
        // With 3 files, 3 results are matched one to one; 1 or 2 results give all three files the
        // first one, and none gives them lost_answer().
        for (size_t k = 0; k < files.size(); ++k) {
            // A task that failed as a whole answers once for all its files.
            const ScanResult &result = results.size() == files.size() ? results[k]
                                       : results.empty()              ? lost_answer()
                                                                      : results.front();
            if (setup_.cache != nullptr) setup_.cache->append(walk_.items[files[k]], result);
            settle(files[k], result);
        }
        print_ready();
        progress_.draw();
    }
    void tick() override { progress_.draw(); }

private:
    static const ScanResult &lost_answer() {
        static const ScanResult lost{0, ScanStatus::error, "the worker gave no answer", false, {}};
        return lost;
    }

    void analyse(const std::vector<size_t> &pending) {
        tasks_ = setup_.kind.group(walk_, pending);
        std::vector<PoolTask> tasks;
        tasks.reserve(tasks_.size());
        // Built in the order of tasks_, so that the number the pool passes to started and finished
        // fits both lists.
        for (const std::vector<size_t> &files : tasks_) {
            tasks.push_back(PoolTask{setup_.kind.task_text(walk_, files), files.size()});
        }
        std::vector<int> ours;
        if (setup_.cache != nullptr) ours.push_back(setup_.cache->fd());
        // Declared before the pool, so it is also destroyed after it.
        const std::unique_ptr<WorkerLibraries> libraries = setup_.kind.start_libraries();
        WorkerPool pool(setup_.options.jobs, setup_.options.timeout_s, ours,
                        setup_.kind.analysis());
        pool.run(tasks, *this);
    }

    // Must run once for each file, since a second call would count it twice.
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
        // If file 1 finishes before file 0, nothing is printed yet; when file 0 is done, both are
        // printed and next_to_print_ becomes 2.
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
            // A failed file goes to the sink too, besides its message on stderr.
            setup_.sink.record(item, result);
            ++next_to_print_;
        }
        progress_.draw();
    }

    void print_summary() const {
        const double wall = std::chrono::duration<double>(Clock::now() - setup_.start).count();
        std::fprintf(stderr,
                     "amplora: %zu file%s analysed (%zu without a figure, %zu from the cache), %zu "
                     "skipped, %zu failed, in %.2f s\n",
                     tally_.analysed, tally_.analysed == 1 ? "" : "s", tally_.without_figure,
                     tally_.cached, walk_.skipped, tally_.failed, wall);
    }

    const ScanSetup &setup_;
    LibraryWalk walk_;
    std::vector<std::vector<size_t>> tasks_;  // task number -> its files
    std::vector<std::optional<ScanResult>> results_;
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

// Sends the first file alone, so a kind whose group puts several files in a task has to override
// this as well.
std::string ScanKind::task_text(const LibraryWalk &walk, const std::vector<size_t> &files) const {
    return walk.items[files.front()].path;
}

int run_scan(const ScanSetup &setup, LibraryWalk walk) {
    Scan scan(setup, std::move(walk));
    return scan.run();
}

}  // namespace amplora_cli
