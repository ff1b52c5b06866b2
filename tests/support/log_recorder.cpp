/*
 * Defines __android_log_print so that each call is formatted and appended to one list shared by
 * all threads under log_mutex. The searches work on the copy recorded_log returns, so they hold no
 * lock while scanning.
 */
#include "log_recorder.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <ostream>

namespace amplora::test {
namespace {
std::mutex log_mutex;
// Built on first use, so logging during static initialization finds a ready list. Callers must
// hold log_mutex.
std::vector<LogLine> &lines() {
    static std::vector<LogLine> recorded;
    return recorded;
}
}  // namespace

std::vector<LogLine> recorded_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return lines();
}

void clear_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    lines().clear();
}

std::vector<std::string> recorded_texts() {
    std::vector<std::string> texts;
    for (const LogLine &line : recorded_log()) texts.push_back(line.text);
    return texts;
}

int count_log(const std::string &text) {
    int count = 0;
    for (const LogLine &line : recorded_log()) count += line.text == text ? 1 : 0;
    return count;
}

int find_log(const std::string &text, int from) {
    const std::vector<LogLine> log = recorded_log();
    for (int i = from; i < static_cast<int>(log.size()); ++i) {
        if (log[static_cast<size_t>(i)].text == text) return i;
    }
    return -1;
}

std::ostream &operator<<(std::ostream &os, const LogLine &line) {
    return os << "{" << line.priority << ", " << line.tag << ", \"" << line.text << "\"}";
}

}  // namespace amplora::test

extern "C" int __android_log_print(int prio, const char *tag, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring pass consumes its argument list, so it gets a copy and `args` stays fresh for
    // the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra one makes room for the terminator: for 5 characters the limit is 6, and with 5 the
    // last character would be cut.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(amplora::test::log_mutex);
    amplora::test::lines().push_back({prio, tag != nullptr ? tag : "", text});
    return length;
}
