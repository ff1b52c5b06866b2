/*
 * Converts a UTF-16 path into a malloc'ed, NUL-terminated UTF-8 string that the caller frees. One
 * decoder serves both the sizing pass and the writing pass, so the two see identical code points,
 * and malformed input is rejected before anything is allocated.
 */
#include "java_path.h"

#include <cstdlib>

namespace amplora {
namespace {

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the code point at units[*index] and advances past it; 0 marks an invalid one.
uint32_t next_code_point(const uint16_t *units, size_t length, size_t *index) {
    const uint32_t unit = units[(*index)++];
    if (is_low_surrogate(unit)) return 0;
    // A zero unit also returns 0, so a path with an embedded NUL is rejected rather than cut
    // short.
    if (!is_high_surrogate(unit)) return unit;
    if (*index >= length || !is_low_surrogate(units[*index])) return 0;
    const uint32_t low = units[(*index)++];
    // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

// These limits must match the branches of put_utf8, or the second pass would overrun the block.
size_t utf8_length(uint32_t code_point) {
    if (code_point < 0x80) return 1;
    if (code_point < 0x800) return 2;
    if (code_point < 0x10000) return 3;
    return 4;
}

char *put_utf8(uint32_t cp, char *out) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

char *utf16_to_utf8_path(const uint16_t *units, size_t length) {
    // First pass validates and sizes, second pass writes: no reallocation.
    size_t bytes = 0;
    for (size_t i = 0; i < length;) {
        const uint32_t cp = next_code_point(units, length, &i);
        if (cp == 0) return nullptr;
        bytes += utf8_length(cp);
    }
    // The extra byte holds the terminator, so an empty path still yields a valid empty string.
    char *path = static_cast<char *>(std::malloc(bytes + 1));
    if (path == nullptr) return nullptr;
    char *out = path;
    for (size_t i = 0; i < length;) out = put_utf8(next_code_point(units, length, &i), out);
    *out = '\0';
    return path;
}

}  // namespace amplora
