/*
 * Turns option texts into numbers and seconds into clock text, keeping no state between calls. The
 * three parsers share one scheme: refuse null or empty text, clear errno, convert, then demand
 * that the whole text was used and that the value is in range. `*value` is written only on
 * success, so a caller's default survives a refusal.
 */
#include "cli.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace amplora::cli {

int usage_error(const std::string &message) {
    std::fprintf(stderr, "amplora: %s (see amplora --help)\n", message.c_str());
    return 2;
}

bool parse_int(const char *text, int *value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

std::string clock_time(double seconds) {
    // Rounding comes before the choice of form, so 3599.6 becomes 3600 and prints as 1:00:00, not
    // 60:00; negative and NaN seconds give 0:00.
    const long total = seconds > 0 ? std::lround(seconds) : 0;
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

bool parse_seconds(const char *text, double *value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0.0) return false;
    *value = parsed;
    return true;
}

bool parse_lufs(const char *text, double *value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < -70.0 || parsed > 0.0)
        return false;
    *value = parsed;
    return true;
}

}  // namespace amplora::cli
