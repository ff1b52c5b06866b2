// The tool's text handling that a scan and a picture stand on: XML text from file names, CSV
// fields and the progress line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "cli.h"
#include "progress_line.h"
#include "report_writer.h"
#include "song_picture.h"

namespace amplora::cli {
namespace {

// A lead byte and the continuations that fit it share one U+FFFD, so E2 99 cut by the end gives
// one, while C0 can lead nothing and C0 AF gives two. ESC is sound UTF-8 but forbidden in XML, so
// it is replaced too.
TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a & b <c> \"d\" 'e'", "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
        {"caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xE2\x99", "cut \xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"escape \x1B[0m", "escape \xEF\xBF\xBD[0m"},
    };
    for (const Case &c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

TEST(ReportText, ReplacesWhatIsNotUtf8AndKeepsTheExactBytes) {
    struct Case {
        std::string in, terminal;
        // Whether the bytes are UTF-8, not whether they print unchanged: control bytes and the
        // backslash are escaped for a terminal, yet need no file_hex.
        bool utf8;
    };
    const Case cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", true},
        {"bad \xFF", "bad \\xff", false},
        {"cut \xE2\x99", "cut \\xe2\\x99", false},
        {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xc0\\xaf \\xe0\\x80\\xaf", false},
        {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80", false},
        {"beyond \xF4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80", false},
        {"esc \x1B[0m tab\tline\n del\x7F", "esc \\x1b[0m tab\\x09line\\x0a del\\x7f", true},
        {"back\\slash", "back\\x5cslash", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(terminal_text(c.in), c.terminal) << c.in;
        Json record = Json::object();
        put_path(record, c.in);
        // The text is strict UTF-8 that reads back; the exact bytes come back from file_hex.
        const Json back = Json::parse(json_text(record));
        EXPECT_EQ(back.contains("file_hex"), !c.utf8) << c.in;
        EXPECT_EQ(c.utf8 ? back["file"].get<std::string>()
                         : *bytes_of_hex(back["file_hex"].get<std::string>()),
                  c.in);
    }
    // The literal is split because a hex escape takes every hex digit after it, and would read the
    // b as part of \xFE.
    EXPECT_EQ(utf8_replaced("a\xFF\xFE"
                            "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
}

TEST(CsvField, QuotesEveryFieldAndDoublesInnerQuotes) {
    EXPECT_EQ(csv_field("a, \"b\"\nc"), "\"a, \"\"b\"\"\nc\"");
    EXPECT_EQ(csv_field(""), "\"\"");
}

TEST(ProgressText, FitsTheTerminalAndKeepsTheEndOfThePath) {
    const std::string path = "/music/\xC3\xA9t\xC3\xA9/" + std::string(60, 'x') + "/song.mp3";
    // Stepping one column at a time moves the cut through the path byte by byte, two-byte
    // characters included.
    for (size_t columns = 20; columns <= 200; ++columns) {
        // 5 files in 2.0 s make 2.5 files/s, so the 15 still to do take 6 s, shown as 0:06.
        const std::string text = progress_text(5, 20, 2.0, 5, path, columns);
        ASSERT_LT(text.size(), columns) << columns;
        // The counts come first and are cut last.
        const std::string head = "5/20 files  2.5 files/s  0:02 elapsed  0:06 left";
        // The head is 48 bytes long, so at narrow widths only the part that fits is compared.
        const size_t shown = std::min(head.size(), text.size());
        ASSERT_EQ(text.substr(0, shown), head.substr(0, shown)) << text;
        if (columns > 70) {
            EXPECT_NE(text.find("song.mp3"), std::string::npos) << text;
        }
        // Never cut inside a character: no continuation byte follows the "..." of a cut path.
        const size_t cut = text.find("...");
        if (cut != std::string::npos && cut + 3 < text.size()) {
            // Continuation bytes have the form 10xxxxxx: A9 & C0 is 80, while the lead C3 gives
            // C0.
            EXPECT_NE(static_cast<unsigned char>(text[cut + 3]) & 0xC0, 0x80) << text;
        }
    }
    // With nothing done in no time there is no rate to estimate from.
    EXPECT_NE(progress_text(0, 10, 0.0, 0, "a.mp3", 80).find("? left"), std::string::npos);
}

TEST(ClockTime, MinutesAndSecondsThenHours) {
    EXPECT_EQ(clock_time(0), "0:00");
    // Rounded to 60 s before the split into minutes, or it would read 0:60.
    EXPECT_EQ(clock_time(59.6), "1:00");
    EXPECT_EQ(clock_time(90), "1:30");
    EXPECT_EQ(clock_time(3600 + 62), "1:01:02");
}

}  // namespace
}  // namespace amplora::cli
