// The tag texts at their edges, and when a text already in a song counts as the same value.
#include <gtest/gtest.h>

#include <limits>

#include "gain_tag_texts.h"

namespace gain_tags_test {
namespace {

using amplora_gain::gain_tags_for;
using amplora_gain::GainTagKind;
using amplora_gain::GainTagStyle;
using amplora_gain::GainValues;
using amplora_gain::says_same_value;

// Checks the text made from loudness values and the comparison of an existing text with a wanted
// one. first_text reduces a whole tag set to one string: the first tag's text, or "error: " and
// the reason when the set has no tags. The rounding test can therefore compare good and refused
// values in the same way. The second test runs a table of text pairs through says_same_value.
std::string first_text(const GainValues &values, GainTagStyle style) {
    const auto set = gain_tags_for(values, style);
    return set.tags.empty() ? "error: " + set.error : set.tags.front().text;
}

// One GainValues object is changed step by step, so each expectation depends on the assignments
// before it; moving a line can change the target or album value in force.
TEST(GainTagTexts, RoundToWhatPlayersRead) {
    GainValues values;
    values.track_lufs = -17.996;  // a gain of -0.004 dB is no gain, not "-0.00 dB"
    EXPECT_EQ(first_text(values, GainTagStyle::replaygain), "0.00 dB");
    values.track_lufs = -30.0;
    // The default target is -18 here: -18 + 30 = 12 dB.
    EXPECT_EQ(first_text(values, GainTagStyle::replaygain), "12.00 dB");
    values.target_lufs = -14.0;  // --target moves the R128 gain as much as the others
    // The text is a whole number of 1/256 dB steps: 11 * 256 = 2816.
    EXPECT_EQ(first_text(values, GainTagStyle::r128), "2816");  // -14 + 30 - 5 = 11 dB
    values.target_lufs = amplora_gain::kReplayGainReferenceLufs;
    values.track_lufs = -200.0;  // 177 dB does not fit Q7.8
    // 177 * 256 = 45312 exceeds 32767, the largest signed 16-bit value. rfind with position 0
    // matches only at the start, so the rest of the message is free to change.
    EXPECT_EQ(first_text(values, GainTagStyle::r128).rfind("error: R128_TRACK_GAIN out of", 0), 0u);
    values.track_lufs = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(first_text(values, GainTagStyle::replaygain).rfind("error: silent", 0), 0u);
    values.track_lufs = -10.0;
    // The track value is valid again, yet a silent album must leave the set without tags, the
    // track's included.
    values.album_lufs = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(first_text(values, GainTagStyle::replaygain).rfind("error: the album is silent", 0),
              0u);
}

struct SameValueCase {
    GainTagKind kind;
    const char *existing;
    const char *wanted;
    bool same;
};

// Gains compare at two decimals and peaks at six, so -7.886 equals -7.89 and 0.9885531 equals
// 0.988553. A q78 text must be a whole number: "-3456.0" is refused despite its equal value.
TEST(GainTagTexts, SameValueAtTheWrittenPrecision) {
    const SameValueCase cases[] = {
        {GainTagKind::gain_db, "-7.89 dB", "-7.89 dB", true},
        {GainTagKind::gain_db, "-7.890000 dB", "-7.89 dB", true},
        {GainTagKind::gain_db, "-7.886 dB", "-7.89 dB", true},
        {GainTagKind::gain_db, "+1.00 dB", "1.00 dB", true},
        {GainTagKind::gain_db, "-7.89", "-7.89 dB", true},
        {GainTagKind::gain_db, "-7.88 dB", "-7.89 dB", false},
        {GainTagKind::gain_db, "-7.89 dB extra", "-7.89 dB", false},
        {GainTagKind::gain_db, "", "-7.89 dB", false},
        {GainTagKind::peak, "0.9885531", "0.988553", true},
        {GainTagKind::peak, "0.988554", "0.988553", false},
        {GainTagKind::peak, "0.988553 dB", "0.988553", false},
        {GainTagKind::q78, "-3456", "-3456", true},
        {GainTagKind::q78, " -3456 ", "-3456", true},
        {GainTagKind::q78, "-3456.0", "-3456", false},
        {GainTagKind::q78, "-3455", "-3456", false},
    };
    for (const SameValueCase &c : cases)
        EXPECT_EQ(says_same_value(c.kind, c.existing, c.wanted), c.same)
            << '"' << c.existing << "\" against \"" << c.wanted << '"';
}

}  // namespace
}  // namespace gain_tags_test
