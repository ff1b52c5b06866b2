// Which gains each tag set marks stale, and the Vorbis comment as its bytes are: damaged
// lengths refused, every other field kept in its order and case.
#include <gtest/gtest.h>

#include <string_view>

#include "gain_tag_texts.h"
#include "vorbis_comment_block.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::gain_tags_for;
using amplora::gain::gain_tags_removal_set;
using amplora::gain::GainTagSet;
using amplora::gain::GainTagStyle;
using amplora::gain::GainValues;
using amplora::gain::parse_vorbis_comment;
using amplora::gain::render_vorbis_comment;
using amplora::gain::VorbisComment;

GainTagSet set_for(GainTagStyle style, bool album) {
    GainValues values;
    values.track_lufs = -9.5;
    values.track_peak = 0.9;
    if (album) {
        values.album_lufs = -10.0;
        values.album_peak = 1.0;
    }
    return gain_tags_for(values, style);
}

struct StaleCase {
    GainTagStyle style;
    bool album;
    const char *name;
    bool stale;
};

TEST(GainTagStale, EachSetMarksTheGainsAPlayerWouldApplyInsteadOfIts) {
    using enum GainTagStyle;
    const StaleCase cases[] = {
        // An earlier run's or another tool's album gain, in track mode only.
        {kReplaygain, false, "REPLAYGAIN_ALBUM_GAIN", true},
        {kReplaygain, false, "replaygain_album_peak", true},
        {kReplaygain, true, "REPLAYGAIN_ALBUM_GAIN", false},
        {kReplaygain, true, "REPLAYGAIN_REFERENCE_LOUDNESS", true},
        {kReplaygain, false, "Replaygain_Reference_Loudness", true},
        // What is not a gain a player applies stays.
        {kReplaygain, false, "REPLAYGAIN_TRACK_RANGE", false},
        {kReplaygain, false, "MP3GAIN_UNDO", false},
        {kReplaygain, false, "MP3GAIN_MINMAX", false},
        {kReplaygain, false, "MP3GAIN_ALBUM_MINMAX", false},
        {kReplaygain, false, "R128_TRACK_GAIN", false},
        {kReplaygain, false, "REPLAYGAIN_ALBUM_GAIN_EXTRA", false},
        // Opus: R128 is the rule, so every ReplayGain comment goes.
        {kR128, true, "REPLAYGAIN_TRACK_GAIN", true},
        {kR128, true, "replaygain_track_range", true},
        {kR128, false, "R128_ALBUM_GAIN", true},
        {kR128, true, "R128_ALBUM_GAIN", false},
        {kR128, false, "TITLE", false},
    };
    for (const StaleCase &c : cases) {
        const GainTagSet set = set_for(c.style, c.album);
        EXPECT_EQ(set.stale.holds_name(c.name), c.stale)
            << c.name << (c.album ? " (album)" : " (track)");
    }
    // A set never marks its own tags stale: the copy would never read back clean.
    for (const GainTagStyle style : {kReplaygain, kR128})
        for (const bool album : {false, true}) {
            const GainTagSet set = set_for(style, album);
            ASSERT_FALSE(set.tags.empty());
            for (const auto &tag : set.tags)
                EXPECT_FALSE(set.stale.holds_name(tag.name)) << tag.name;
        }
    EXPECT_TRUE(set_for(kReplaygain, true).stale.rva2_frames);
    EXPECT_TRUE(set_for(kReplaygain, true).stale.holds_ape_item("replaygain_track_gain"));
    EXPECT_FALSE(set_for(kReplaygain, true).stale.holds_ape_item("MP3GAIN_UNDO"));
    EXPECT_FALSE(set_for(kR128, true).stale.rva2_frames);
}

TEST(GainTagStale, TheRemovalSetWritesNothingAndTakesEveryGain) {
    const GainTagSet set = gain_tags_removal_set();
    EXPECT_TRUE(set.tags.empty());
    EXPECT_TRUE(set.error.empty());
    for (const char *name :
         {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_peak", "REPLAYGAIN_ALBUM_GAIN",
          "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_RANGE",
          "R128_TRACK_GAIN", "r128_album_gain"})
        EXPECT_TRUE(set.stale.holds_name(name)) << name;
    for (const char *name : {"MP3GAIN_UNDO", "MP3GAIN_MINMAX", "TITLE", "REPLAYGAIN"})
        EXPECT_FALSE(set.stale.holds_name(name)) << name;
    EXPECT_TRUE(set.stale.rva2_frames);
    EXPECT_TRUE(set.stale.holds_ape_item("REPLAYGAIN_ALBUM_PEAK"));
    EXPECT_FALSE(set.stale.holds_ape_item("MP3GAIN_MINMAX"));
}

// A value far outside any song's (a damaged measurement) is written in full, never as the
// bytes of a buffer it did not fit.
TEST(GainTagTexts, AnyFiniteValueIsWrittenInFull) {
    GainValues values;
    values.track_lufs = -1e300;
    values.track_peak = 1e300;
    const GainTagSet set = gain_tags_for(values, GainTagStyle::kReplaygain);
    ASSERT_EQ(set.tags.size(), 2u);
    for (const auto &tag : set.tags) {
        EXPECT_GT(tag.text.size(), 300u) << tag.name;
        EXPECT_EQ(tag.text.find_first_not_of("0123456789. dB"), std::string::npos) << tag.name;
    }
}

// A comment's bytes: a vendor, the fields, and what follows them.
std::string comment_bytes(std::string_view vendor, const std::vector<std::string> &fields,
                          std::string_view trailing) {
    VorbisComment comment;
    comment.vendor = vendor;
    comment.fields = fields;
    comment.trailing = trailing;
    return render_vorbis_comment(comment);
}

TEST(GainTagVorbisComment, KeepsEveryByteOfWhatItDoesNotChange) {
    const std::string bytes = comment_bytes("vendor", {"title=T", "Artist=A", "no separator"},
                                            std::string("\x01\x00\xff", 3));
    // Little-endian lengths: 6, "vendor", 3 fields.
    EXPECT_EQ(bytes.substr(0, 14), std::string("\x06\0\0\0vendor\x03\0\0\0", 14));
    const auto parsed = parse_vorbis_comment(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->vendor, "vendor");
    EXPECT_EQ(parsed->fields, (std::vector<std::string>{"title=T", "Artist=A", "no separator"}));
    EXPECT_EQ(parsed->trailing, std::string("\x01\x00\xff", 3));
    EXPECT_EQ(render_vorbis_comment(*parsed), bytes);
}

TEST(GainTagVorbisComment, RefusesALengthPastTheEnd) {
    const std::string whole = comment_bytes("v", {"a=1", "b=2"}, "");
    ASSERT_TRUE(parse_vorbis_comment(whole));
    // Every cut inside the vendor, the count or a field is damage.
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(parse_vorbis_comment(std::string_view(whole).substr(0, size))) << size;
    std::string huge_count = whole;
    huge_count[5] = '\xff';  // the field count's low byte
    huge_count[8] = '\x7f';  // and its high byte
    EXPECT_FALSE(parse_vorbis_comment(huge_count));
    std::string huge_field = whole;
    huge_field[12] = '\xff';  // the first field's length, high byte
    EXPECT_FALSE(parse_vorbis_comment(huge_field));
}

TEST(GainTagVorbisComment, ReplacesTheGainsAndKeepsTheOtherFieldsInOrderAndCase) {
    VorbisComment comment;
    comment.vendor = "v";
    comment.fields = {"title=T",
                      "replaygain_track_gain=+1.00 dB",
                      "Artist=A",
                      "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB",
                      "Replaygain_Album_Gain=-3.00 dB",
                      "REPLAYGAIN_TRACK_RANGE=1.00 dB",
                      "MP3GAIN_UNDO=+002,+002,N"};
    const GainTagSet set = set_for(GainTagStyle::kReplaygain, false);
    EXPECT_TRUE(amplora::gain::holds_stale_field(comment, set));
    const auto texts = amplora::gain::vorbis_comment_texts(comment, {"REPLAYGAIN_TRACK_GAIN"});
    EXPECT_EQ(texts.at("REPLAYGAIN_TRACK_GAIN"), std::vector<std::string>{"+1.00 dB"});

    amplora::gain::replace_gain_fields(comment, set);
    EXPECT_EQ(comment.fields, (std::vector<std::string>{
                                  "title=T", "Artist=A", "REPLAYGAIN_TRACK_RANGE=1.00 dB",
                                  "MP3GAIN_UNDO=+002,+002,N", "REPLAYGAIN_TRACK_GAIN=-8.50 dB",
                                  "REPLAYGAIN_TRACK_PEAK=0.900000"}));
    EXPECT_FALSE(amplora::gain::holds_stale_field(comment, set));
}

}  // namespace
}  // namespace amplora::gain::tags_test
