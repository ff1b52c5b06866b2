// The header commands' JSON: people read it and scripts parse it, so its spacing and number
// forms stay as they were while it goes through the one JSON writer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "json_text.h"

namespace amplora::cli {
namespace {

TEST(SpacedJsonText, WritesEveryKindOfValueOnOneSpacedLine) {
    struct Case {
        const char *what;
        Json value;
        std::string text;
    };
    // Whole texts are compared, so a lost space fails as well as a wrong value. The form of a
    // number follows its type: 44100 is an integer and stays as it is, while 97.5 becomes
    // 97.500000. In the last case EF BF BD are the UTF-8 bytes of U+FFFD, which takes the place of
    // the stray FF.
    const Case cases[] = {
        {"members in the order set, numbers not whole with six decimals",
         Json{{"file", "a.mp3"}, {"rate", 44100}, {"loudness", 97.5}, {"low", -0.125}},
         R"({"file": "a.mp3", "rate": 44100, "loudness": 97.500000, "low": -0.125000})"},
        {"arrays and objects inside, empty ones too",
         Json{{"values", {1, 2, 3}},
              {"sections", {Json{{"level", 0}}, Json{{"level", 2}}}},
              {"none", Json::array()},
              {"nothing", Json::object()}},
         R"({"values": [1, 2, 3], "sections": [{"level": 0}, {"level": 2}], "none": [], "nothing": {}})"},
        {"strings escaped as JSON escapes them", Json{{"file", "a \"b\" \\ c\n\x01"}},
         R"({"file": "a \"b\" \\ c\n\u0001"})"},
        {"no NaN or infinity: null",
         Json{{"a", std::nan("")}, {"b", std::numeric_limits<double>::infinity()}},
         R"({"a": null, "b": null})"},
        {"booleans and null", Json{{"yes", true}, {"no", false}, {"none", nullptr}},
         R"({"yes": true, "no": false, "none": null})"},
        {"a string that is not UTF-8 comes out valid", Json{{"file", "x\xFFy"}},
         "{\"file\": \"x\xEF\xBF\xBDy\"}"},
    };
    for (const Case &c : cases) EXPECT_EQ(spaced_json_text(c.value), c.text) << c.what;
}

TEST(PutPath, NamesAFileThatIsNotUtf8ByItsTextAndItsBytes) {
    Json record = Json::object();
    // E2 99 begins a character of three bytes that the space breaks off, so the two together
    // become one U+FFFD; the lone FF becomes another.
    put_path(record, "/m/\xE2\x99 \xFF.mp3");
    EXPECT_EQ(spaced_json_text(record),
              "{\"file\": \"/m/\xEF\xBF\xBD \xEF\xBF\xBD.mp3\", \"file_hex\": "
              "\"2f6d2fe29920ff2e6d7033\"}");
    // Different bytes can give the same replacement text, so the exact path comes back from the
    // hex digits.
    EXPECT_EQ(bytes_of_hex(record["file_hex"].get<std::string>()), "/m/\xE2\x99 \xFF.mp3");
    // An odd number of digits, capital letters and letters past f are refused, which leaves one
    // accepted spelling for these bytes.
    for (const char *bad : {"2f6", "2F6D", "2g", "zz"})
        EXPECT_EQ(bytes_of_hex(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace amplora::cli
