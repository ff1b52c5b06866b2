// The strict UTF-8 check and repair that file names pass through on their way into a picture
// or a report.
#include <gtest/gtest.h>

#include <string>

#include "utf8_text.h"

namespace amplora_cli {
namespace {

// Each rejected byte turns into these three, so repaired text can be up to three times as long.
// kCases builds its strings from this one, so it must stay defined above the table.
const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    const char *what;
    std::string bytes;
    std::string repaired;  // what valid_text makes of it; equal to bytes when valid
};

// The number of kBad in a row equals the number of rejected bytes, not of sequences. U+FFFE and
// U+FFFF are well-formed UTF-8 but are refused all the same, while DEL passes. The NUL is appended
// separately because a literal read as a C string would end there.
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
    {"U+FFFE", "x\xEF\xBF\xBEy", "x" + kBad + kBad + kBad + "y"},
    {"U+FFFF", "\xEF\xBF\xBF", kBad + kBad + kBad},
    {"controls XML forbids", std::string("\x01 \x1B \x7F", 5) + std::string(1, '\0'),
     kBad + " " + kBad + " \x7F" + kBad},
    {"a lone continuation byte", "a\x80z", "a" + kBad + "z"},
    {"a sequence cut by the end", "\xE2\x99", kBad + kBad},
    {"a sequence cut by ASCII", "\xF0\x9F\x8E!", kBad + kBad + kBad + "!"},
};

TEST(Utf8Text, AcceptsOnlyWhatStrictReadersAcceptAndRepairsTheRestByteForByte) {
    for (const Case &c : kCases) {
        // A row has no flag for validity: text is valid exactly when its repair equals the input.
        EXPECT_EQ(is_valid_text(c.bytes), c.bytes == c.repaired) << c.what;
        EXPECT_EQ(valid_text(c.bytes), c.repaired) << c.what;
        // Repair must settle in one pass, which needs U+FFFD itself to count as valid.
        EXPECT_TRUE(is_valid_text(valid_text(c.bytes))) << c.what;
    }
}

}  // namespace
}  // namespace amplora_cli
