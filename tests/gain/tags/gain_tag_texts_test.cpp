// The tag texts at their edges, and when a text already in a song counts as the same value.
#include <gtest/gtest.h>

#include <limits>

#include "gain_tag_texts.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::gain_tags_for;
using amplora::gain::GainTagKind;
using amplora::gain::GainTagStyle;
using amplora::gain::GainValues;
using amplora::gain::says_same_value;

// Folds both outcomes into one string, so a test can compare a tag text or a failure the same way.
// Only the first tag is looked at, which for these values is the track gain; an empty set yields
// its error behind "error: ".
std::string first_text(const GainValues &values, GainTagStyle style) {
    const auto set = gain_tags_for(values, style);
    return set.tags.empty() ? "error: " + set.error : set.tags.front().text;
}

// One `values` object carries through the steps, so each step inherits whatever the earlier ones
// set and their order matters.
TEST(GainTagTexts, RoundToWhatPlayersRead) {
    GainValues values;
    values.track_lufs = -17.996;  // a gain of -0.004 dB is no gain, not "-0.00 dB"
    EXPECT_EQ(first_text(values, GainTagStyle::kReplaygain), "0.00 dB");
    // -18 - (-30) = 12 dB; a positive gain is written without a plus sign.
    values.track_lufs = -30.0;
    EXPECT_EQ(first_text(values, GainTagStyle::kReplaygain), "12.00 dB");
    values.target_lufs = -14.0;  // --target moves the R128 gain as much as the others
    EXPECT_EQ(first_text(values, GainTagStyle::kR128), "2816");  // -14 + 30 - 5 = 11 dB
    // Back to -18, so that the next gain is -18 + 200 - 5 = 177 dB, above the Q7.8 limit of just
    // under 128.
    values.target_lufs = amplora::gain::kReplayGainReferenceLufs;
    values.track_lufs = -200.0;  // 177 dB does not fit Q7.8
    // `rfind` with position 0 matches only at the start, so the rest of the message may change
    // freely.
    EXPECT_EQ(first_text(values, GainTagStyle::kR128).rfind("error: R128_TRACK_GAIN out of", 0),
              0u);
    values.track_lufs = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(first_text(values, GainTagStyle::kReplaygain).rfind("error: silent", 0), 0u);
    // The track must be audible again, or its own silence could be reported instead of the
    // album's.
    values.track_lufs = -10.0;
    values.album_lufs = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(first_text(values, GainTagStyle::kReplaygain).rfind("error: the album is silent", 0),
              0u);
}

struct SameValueCase {
    // Picks the comparison rules: a gain may lack its unit, a peak may not have one, and a Q7.8
    // value must be a whole number.
    GainTagKind kind;
    const char *existing;
    const char *wanted;
    bool same;
};

TEST(GainTagTexts, SameValueAtTheWrittenPrecision) {
    // Existing text is rounded to the written digits first: -7.886 becomes -7.89 and matches,
    // while -7.88 is one step off.
    const SameValueCase cases[] = {
        {GainTagKind::kGainDb, "-7.89 dB", "-7.89 dB", true},
        {GainTagKind::kGainDb, "-7.890000 dB", "-7.89 dB", true},
        {GainTagKind::kGainDb, "-7.886 dB", "-7.89 dB", true},
        {GainTagKind::kGainDb, "+1.00 dB", "1.00 dB", true},
        {GainTagKind::kGainDb, "-7.89", "-7.89 dB", true},
        {GainTagKind::kGainDb, "-7.88 dB", "-7.89 dB", false},
        {GainTagKind::kGainDb, "-7.89 dB extra", "-7.89 dB", false},
        {GainTagKind::kGainDb, "", "-7.89 dB", false},
        {GainTagKind::kPeak, "0.9885531", "0.988553", true},
        {GainTagKind::kPeak, "0.988554", "0.988553", false},
        {GainTagKind::kPeak, "0.988553 dB", "0.988553", false},
        {GainTagKind::kQ78, "-3456", "-3456", true},
        {GainTagKind::kQ78, " -3456 ", "-3456", true},
        {GainTagKind::kQ78, "-3456.0", "-3456", false},
        {GainTagKind::kQ78, "-3455", "-3456", false},
    };
    // The quotes in the failure message make empty texts and outer spaces visible.
    for (const SameValueCase &c : cases)
        EXPECT_EQ(says_same_value(c.kind, c.existing, c.wanted), c.same)
            << '"' << c.existing << "\" against \"" << c.wanted << '"';
}

}  // namespace
}  // namespace amplora::gain::tags_test
