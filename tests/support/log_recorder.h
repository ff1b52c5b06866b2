// Stands in for liblog in the unit tests: every __android_log_print call is kept, formatted,
// with its priority and tag.
#ifndef AMPLORA_TESTS_LOG_RECORDER_H
#define AMPLORA_TESTS_LOG_RECORDER_H

#include <string>
#include <vector>

namespace amplora::test {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const LogLine &other) const = default;
};

std::vector<LogLine> recorded_log();
void clear_log();
// Texts only, in order; handy for sequence checks.
std::vector<std::string> recorded_texts();
// Number of recorded lines whose text equals `text` exactly.
int count_log(const std::string &text);
// Index of the first line with this exact text at or after `from`, or -1.
int find_log(const std::string &text, int from = 0);

// The common prefix of the engine's messages.
inline std::string P(const std::string &message) {
    return "jni_amplora_20130430_ver1.9_CLT : " + message;
}

std::ostream &operator<<(std::ostream &os, const LogLine &line);

}  // namespace amplora::test

#endif
