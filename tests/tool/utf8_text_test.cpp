// The one reading of bytes as UTF-8 that file names pass through on their way into a picture,
// a report, a cache or a terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace amplora::cli {
namespace {

// Each rejected byte turns into these three, so repaired text can be up to three times as long.
// kCases builds its strings from this one, so it must stay defined above the table.
const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    const char *what;
    std::string bytes;
    std::string repaired;  // what valid_text makes of it; equal to bytes when valid
};

// One U+FFFD for each run of bytes that is no part of a character (a lead and the continuation
// bytes that fit it, up to the byte that breaks it off), and one for each character XML forbids.

const Case kCases[] = {
    {"ASCII with tab, line feed and carriage return", "a\tb\nc\rd", "a\tb\nc\rd"},
    {"the widest forms at each length", "\xDF\xBF \xEF\xBF\xBD \xF4\x8F\xBF\xBF",
     "\xDF\xBF \xEF\xBF\xBD \xF4\x8F\xBF\xBF"},
    {"the narrowest forms at each length", "\xC2\x80 \xE0\xA0\x80 \xF0\x90\x80\x80",
     "\xC2\x80 \xE0\xA0\x80 \xF0\x90\x80\x80"},
    {"the last characters before and after the surrogates", "\xED\x9F\xBF \xEE\x80\x80",
     "\xED\x9F\xBF \xEE\x80\x80"},
    {"a surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
    {"the last surrogate", "\xED\xBF\xBF", kBad + kBad + kBad},
    {"a 3-byte overlong", "\xE0\x80\xAF", kBad + kBad + kBad},
    {"a 4-byte overlong", "\xF0\x80\x80\xAF", kBad + kBad + kBad + kBad},
    {"a 2-byte overlong", "\xC0\xAF", kBad + kBad},
    {"C1 as a lead", "\xC1\xBF", kBad + kBad},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
    {"a lead past F4", "\xF5\x80\x80\x80", kBad + kBad + kBad + kBad},
    {"U+FFFE", "x\xEF\xBF\xBEy", "x" + kBad + "y"},
    {"U+FFFF", "\xEF\xBF\xBF", kBad},
    {"controls XML forbids", std::string("\x01 \x1B \x7F", 5) + std::string(1, '\0'),
     kBad + " " + kBad + " \x7F" + kBad},
    {"a lone continuation byte", "a\x80z", "a" + kBad + "z"},
    {"a sequence cut by the end", "\xE2\x99", kBad},
    {"a sequence cut by ASCII", "\xF0\x9F\x8E!", kBad + "!"},
    {"a sequence cut by another lead", "\xE2\x99\xC3\xA9", kBad + "\xC3\xA9"},
    {"two cut sequences in a row", "\xE2\xF0\x9F", kBad + kBad},
};

TEST(Utf8Text, AcceptsOnlyWhatStrictReadersAcceptAndRepairsEachBrokenRunOnce) {
    for (const Case &c : kCases) {
        EXPECT_EQ(is_valid_text(c.bytes), c.bytes == c.repaired) << c.what;
        EXPECT_EQ(valid_text(c.bytes), c.repaired) << c.what;
        EXPECT_TRUE(is_valid_text(valid_text(c.bytes))) << c.what;
    }
}

// Every string of one or two bytes, and every string of four over the bytes where UTF-8's rules
// change: the short strings in which each rule can break.
std::vector<std::string> edge_strings() {
    static const unsigned char kEdges[] = {0x00, 0x09, 0x1F, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90,
                                           0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
                                           0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::vector<std::string> strings;
    for (int a = 0; a < 256; ++a) {
        strings.emplace_back(1, static_cast<char>(a));
        for (int b = 0; b < 256; ++b)
            strings.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    for (const unsigned char a : kEdges)
        for (const unsigned char b : kEdges)
            for (const unsigned char c : kEdges)
                for (const unsigned char d : kEdges) {
                    strings.push_back({static_cast<char>(a), static_cast<char>(b),
                                       static_cast<char>(c), static_cast<char>(d)});
                }
    return strings;
}

// The JSON writer replaces what is not UTF-8 by itself wherever a string did not pass through
// utf8_replaced; a cache record holds both a name's text and its bytes, and is checked by
// making the one from the other. The two replacements must be one.
TEST(Utf8Text, ReplacesAsTheJsonWriterDoes) {
    for (const std::string &bytes : edge_strings()) {
        const std::string by_json =
            nlohmann::json::parse(nlohmann::json(bytes).dump(
                                      -1, ' ', false, nlohmann::json::error_handler_t::replace))
                .get<std::string>();
        ASSERT_EQ(utf8_replaced(bytes), by_json) << testing::PrintToString(bytes);
    }
}

// The terminal form gives every byte back, and holds no control byte and nothing that is not
// UTF-8; picture text is always XML text.
TEST(Utf8Text, TerminalTextReadsBackAndPictureTextIsAlwaysValid) {
    const auto unescape = [](const std::string &text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\') {
                out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    for (const std::string &bytes : edge_strings()) {
        const std::string shown = terminal_text(bytes);
        ASSERT_EQ(unescape(shown), bytes) << testing::PrintToString(bytes);
        ASSERT_EQ(utf8_replaced(shown), shown) << testing::PrintToString(bytes);
        for (const char c : shown) {
            ASSERT_FALSE((c >= 0 && c < 0x20) || c == 0x7F) << testing::PrintToString(bytes);
        }
        ASSERT_TRUE(is_valid_text(valid_text(bytes))) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace amplora::cli
