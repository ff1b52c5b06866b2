// How the tool reads bytes as UTF-8, for every text it writes: reports, the cache, the header
// commands' JSON, pictures and messages. File names are bytes, and any of them may be text
// that is not UTF-8.
//
// One reading for all of them: a well-formed character (no overlong form, no surrogate, nothing
// above U+10FFFF), or else a run of bytes that is no part of one: the longest start of a
// character that the next byte breaks off, or a single byte that starts none. Where text must be
// valid, each such run becomes one U+FFFD, as JSON's and most decoders' replacement does, so
// that every writer shows the same name the same way.
#ifndef AMPLORA_TOOLS_UTF8_TEXT_H
#define AMPLORA_TOOLS_UTF8_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace amplora::cli {

// What the bytes at one position are: a character of `length` bytes with its code point, or
// `length` bytes (1 to 3) that are no part of any.
struct Utf8Unit {
    size_t length = 1;
    bool character = false;
    uint32_t code_point = 0;
};

// The unit that starts at `i` (which is less than text.size()).
Utf8Unit utf8_unit_at(std::string_view text, size_t i);

// `text` with U+FFFD in place of every run of bytes that is no part of a character: the text
// that JSON and CSV records hold. Control characters stay (a JSON writer escapes them).
std::string utf8_replaced(std::string_view text);

// Text that XML 1.0 takes: what utf8_replaced gives, with U+FFFD also in place of each character
// that XML forbids (controls but tab, line feed and carriage return; U+FFFE; U+FFFF).
std::string valid_text(std::string_view text);
// Whether `text` is such text as it is.
bool is_valid_text(std::string_view text);

// `text` for a terminal or a line-based report: each control byte, each byte that is no part of
// a character and each backslash written as \xHH, so that a line stays one line, holds no
// terminal escape and can be read back byte for byte.
std::string terminal_text(std::string_view text);

}  // namespace amplora::cli

#endif
