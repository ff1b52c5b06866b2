// One line on a terminal, rewritten in place while a scan runs: files done of all, files per
// second, time spent and time left, and the file being analysed.
#ifndef AMPLORA_TOOLS_PROGRESS_LINE_H
#define AMPLORA_TOOLS_PROGRESS_LINE_H

#include <chrono>
#include <cstdio>
#include <string>

namespace amplora::cli {

// The text of the line, cut to `columns` (the start of the path goes first).
std::string progress_text(size_t done, size_t total, double elapsed_s, size_t analysed_here,
                          const std::string &current, size_t columns);

class ProgressLine {
public:
    // Shows nothing unless `enabled` (stderr is a terminal and --quiet was not given).
    ProgressLine(bool enabled, size_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void set_current(const std::string &path) { current_ = path; }
    // One more file done; `analysed_here` counts those analysed in this run, not cached.
    void add_done(bool analysed_here);
    // Redraws when the line is older than a tenth of a second, or at once with `force`.
    void draw(bool force = false);
    // Removes the line, so that what follows starts on a clean line.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    size_t total_;
    size_t done_ = 0;
    size_t analysed_here_ = 0;
    std::string current_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_;
};

}  // namespace amplora::cli

#endif
