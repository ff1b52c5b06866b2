/*
 * Formats a scan's progress and keeps it on one row of stderr. Each draw combines the counts
 * gathered so far with a freshly read terminal width, so a resized window is respected. Drawing
 * and clearing share one flag for whether the line is up, which makes repeated clears harmless.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli.h"

namespace amplora::cli {
namespace {

size_t terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string progress_text(size_t done, size_t total, double elapsed_s, size_t analysed_here,
                          const std::string &current, size_t columns) {
    // The rate and the estimate count only files analysed in this run: cached ones take no time.
    const double rate = elapsed_s > 0 ? static_cast<double>(analysed_here) / elapsed_s : 0.0;
    // `done` must not exceed `total`, as the subtraction is unsigned. With 10 files analysed in 5
    // s and 30 left, this gives 15 s.
    const std::string left = rate > 0 ? clock_time(static_cast<double>(total - done) / rate) : "?";
    char head[160];
    std::snprintf(head, sizeof head, "%zu/%zu files  %.1f files/s  %s elapsed  %s left  ", done,
                  total, rate, clock_time(elapsed_s).c_str(), left.c_str());
    std::string text = head;
    // One column stays free so the text does not wrap, since a carriage return reaches only the
    // last row.
    if (text.size() >= columns) return text.substr(0, columns > 0 ? columns - 1 : 0);
    const size_t room = columns - 1 - text.size();
    if (current.size() <= room) return text + current;
    if (room < 4) return text;
    // Keep the end of the path, the part that names the file; never start inside a character.
    size_t from = current.size() - room + 3;
    while (from < current.size() && (static_cast<unsigned char>(current[from]) & 0xC0) == 0x80)
        ++from;
    return text + "..." + current.substr(from);
}

ProgressLine::ProgressLine(bool enabled, size_t total) : enabled_(enabled), total_(total) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::add_done(bool analysed_here) {
    ++done_;
    if (analysed_here) ++analysed_here_;
}

void ProgressLine::draw(bool force) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // After a clear, `shown_` is false, so the next draw is not held back.
    if (!force && shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string text =
        progress_text(done_, total_, elapsed, analysed_here_, current_, terminal_columns());
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
    drawn_ = now;
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace amplora::cli
