/*
 * Checks utf16_to_utf8_path(), which turns UTF-16 text into a heap string of standard UTF-8, or
 * gives null when the text cannot be a file name. Both tests go through convert(), which passes
 * the length along and owns the result.
 */
#include "java_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The converted path is released with free(), which the default deleter of unique_ptr would not
// use.
struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};

std::unique_ptr<char, FreeDeleter> convert(const std::u16string &text) {
    return std::unique_ptr<char, FreeDeleter>(
        amplora::utf16_to_utf8_path(reinterpret_cast<const uint16_t *>(text.data()), text.size()));
}

TEST(JavaPath, GivesStandardUtf8) {
    struct Case {
        std::u16string java;
        std::string utf8;
    } cases[] = {
        {u"/sdcard/Music/song.mp3", "/sdcard/Music/song.mp3"},
        {u"", ""},
        {u"caf\u00e9.mp3", "caf\xC3\xA9.mp3"},
        {u"\u6b4c.flac", "\xE6\xAD\x8C.flac"},
        // Outside the Basic Multilingual Plane: one 4-byte sequence, not two 3-byte halves.
        {u"\U0001F3B5 song.mp3", "\xF0\x9F\x8E\xB5 song.mp3"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        auto path = convert(c.java);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(std::string(path.get()), c.utf8);
    }
}

TEST(JavaPath, RefusesWhatNoFileNameCanHold) {
    // The length 7 is given because a constructor taking the pointer alone would stop at U+0000.
    // D83C followed by DFB5 is the valid pair for U+1F3B5 used in the test above.
    const std::u16string refused[] = {
        std::u16string(u"a\0b.mp3", 7),                 // U+0000
        std::u16string(1, char16_t(0xD83C)) + u".mp3",  // high surrogate alone
        u"x" + std::u16string(1, char16_t(0xDFB5)),     // low surrogate alone
        std::u16string(1, char16_t(0xDFB5)) + std::u16string(1, char16_t(0xD83C)),  // reversed
    };
    for (const std::u16string &text : refused) EXPECT_EQ(convert(text), nullptr);
}

}  // namespace
