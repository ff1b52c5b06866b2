/*
 * Turns measured loudness and peaks into tag texts, lists the older gains that must go with them,
 * and compares texts found in a song with the wanted ones. The stale list is built after the tags,
 * because it holds the names of the chosen family that the set does not write. Comparison formats
 * the parsed number with the same functions as writing, so equal means equal at the written
 * precision. A set that comes back with an error has neither tags nor stale names.
 */
#include "gain_tag_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace amplora::gain {
namespace {

// Locale-independent fixed-point text; "-0.00" is written "0.00". The buffer holds every
// double's digits: a short one would leave to_chars failed and its bytes unwritten.
std::string fixed_text(double value, int decimals) {
    // The largest double has 309 digits before the point; the 32 extra bytes leave room for the
    // sign, the point and the decimals used here.
    char buffer[std::numeric_limits<double>::max_exponent10 + 32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "nan";
    std::string text(buffer, result.ptr);
    // A small negative such as -0.004 becomes "-0.00" at two decimals; with no digit but zeros
    // left, the sign is dropped.
    if (text.starts_with('-') && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string gain_text(double gain) { return fixed_text(gain, 2) + " dB"; }
std::string peak_text(double peak) { return fixed_text(peak, 6); }

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The number at the start of `text` and what follows it.
std::optional<double> leading_number(std::string_view text, std::string_view &rest) {
    text = trimmed(text);
    // from_chars does not accept a leading plus, which would make "+3.20 dB" unreadable.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also parses "inf" and "nan", which are no usable gain or peak. `rest` is set only
    // on success: "-7.89 dB" gives -7.89 and "dB".
    if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    rest = trimmed(
        std::string_view(result.ptr, static_cast<size_t>(text.data() + text.size() - result.ptr)));
    return value;
}

bool is_db_unit(std::string_view unit) {
    return unit.empty() || unit == "dB" || unit == "db" || unit == "DB";
}

constexpr std::string_view kReplayGainPrefix = "REPLAYGAIN_";
const char *const kReplayGainNames[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                        "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};
const char *const kR128Names[] = {"R128_TRACK_GAIN", "R128_ALBUM_GAIN"};

// Only `name` is folded, and only its ASCII letters, so the prefix must be passed in upper case.
bool starts_with_in_any_case(std::string_view name, std::string_view upper_prefix) {
    if (name.size() < upper_prefix.size()) return false;
    for (size_t i = 0; i < upper_prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper_prefix[i]) return false;
    }
    return true;
}

bool same_in_any_case(std::string_view name, std::string_view upper_name) {
    return name.size() == upper_name.size() && starts_with_in_any_case(name, upper_name);
}

bool writes(const GainTagSet &set, std::string_view name) {
    return std::any_of(set.tags.begin(), set.tags.end(),
                       [name](const GainTag &tag) { return tag.name == name; });
}

// A player reads either family's names, and a gain of the family not written, or of a name
// not written (the album gain in track mode), is another tool's or an earlier run's.
void mark_stale(GainTagSet &set, GainTagStyle style) {
    StaleGains &stale = set.stale;
    if (style == GainTagStyle::kReplaygain) {
        for (const char *name : kReplayGainNames)
            if (!writes(set, name)) stale.names.emplace_back(name);
        // Some players ignore every gain of a song whose reference is not the one they know.
        stale.names.emplace_back("REPLAYGAIN_REFERENCE_LOUDNESS");
        stale.rva2_frames = true;
        stale.ape_replaygain = true;
        return;
    }
    for (const char *name : kR128Names)
        if (!writes(set, name)) stale.names.emplace_back(name);
    // Opus players prefer a REPLAYGAIN_* comment to the R128 gains when both are there.
    stale.prefixes.emplace_back(kReplayGainPrefix);
}

}  // namespace

bool StaleGains::holds_name(std::string_view name) const {
    return std::any_of(
               names.begin(), names.end(),
               [name](const std::string &stale) { return same_in_any_case(name, stale); }) ||
           std::any_of(prefixes.begin(), prefixes.end(), [name](const std::string &prefix) {
               return starts_with_in_any_case(name, prefix);
           });
}

bool StaleGains::holds_ape_item(std::string_view key) const {
    return ape_replaygain && starts_with_in_any_case(key, kReplayGainPrefix);
}

// With no tags in the set, each pass lists all the names of its family, and together they fill
// every kind of stale entry: names, prefix, RVA2 frames and APEv2 items.
GainTagSet gain_tags_removal_set() {
    GainTagSet set;
    mark_stale(set, GainTagStyle::kReplaygain);
    mark_stale(set, GainTagStyle::kR128);
    return set;
}

GainTagSet gain_tags_for(const GainValues &values, GainTagStyle style) {
    GainTagSet set;
    // The checks up to the gains keep infinities and NaN out of the measured inputs, so they do
    // not reach the texts or the integer conversion below.
    if (!std::isfinite(values.track_lufs)) {
        set.error = "silent: no loudness above the gate, so no gain";
        return set;
    }
    if (values.album_lufs && !std::isfinite(*values.album_lufs)) {
        set.error = "the album is silent: no album gain";
        return set;
    }
    if (!std::isfinite(values.target_lufs) || !std::isfinite(values.track_peak) ||
        (values.album_peak && !std::isfinite(*values.album_peak))) {
        set.error = "no finite target or peak";
        return set;
    }
    // A gain handed in ready-made wins over the one worked out from target and loudness.
    const double track_gain =
        values.track_gain_db.value_or(gain_db(values.target_lufs, values.track_lufs));
    // Reads `album_lufs` without a check, so it may be called only where that is set.
    const auto album_gain = [&values] {
        return values.album_gain_db.value_or(gain_db(values.target_lufs, *values.album_lufs));
    };
    if (style == GainTagStyle::kReplaygain) {
        set.tags.push_back({"REPLAYGAIN_TRACK_GAIN", gain_text(track_gain), GainTagKind::kGainDb});
        set.tags.push_back(
            {"REPLAYGAIN_TRACK_PEAK", peak_text(values.track_peak), GainTagKind::kPeak});
        if (values.album_lufs) {
            set.tags.push_back(
                {"REPLAYGAIN_ALBUM_GAIN", gain_text(album_gain()), GainTagKind::kGainDb});
            // An album without a known peak gets no peak tag, and mark_stale then lists that name
            // so an old album peak does not remain.
            if (values.album_peak)
                set.tags.push_back(
                    {"REPLAYGAIN_ALBUM_PEAK", peak_text(*values.album_peak), GainTagKind::kPeak});
        }
        mark_stale(set, style);
        return set;
    }
    // R128 gains bring a song to -23 LUFS, and players add the 5 dB up to the ReplayGain
    // reference themselves; a target away from that reference shifts them by as much.
    const double r128_offset = kReplayGainReferenceLufs - kR128ReferenceLufs;
    auto add_q78 = [&set](const char *name, double gain) {
        // A ReplayGain gain of -7.89 dB less the 5 dB offset is -12.89 dB, or -3299.84 steps,
        // written as "-3300".
        const double steps = std::round(gain * 256.0);
        // Tested while still a double, before the cast to int. A gain of 128 dB makes 32768 steps
        // and is refused rather than clamped to another loudness.
        if (steps < -32768.0 || steps > 32767.0) {
            set.error = std::string(name) + " out of the Q7.8 range: " + gain_text(gain);
            return;
        }
        set.tags.push_back({name, std::to_string(static_cast<int>(steps)), GainTagKind::kQ78});
    };
    add_q78("R128_TRACK_GAIN", track_gain - r128_offset);
    if (values.album_lufs) add_q78("R128_ALBUM_GAIN", album_gain() - r128_offset);
    // One gain out of range drops both, so a song does not get a track gain without its album
    // gain. If both are out, the album's message is the one kept.
    if (!set.error.empty()) {
        set.tags.clear();
        return set;
    }
    mark_stale(set, style);
    return set;
}

bool says_same_value(GainTagKind kind, const std::string &existing, const std::string &wanted) {
    std::string_view rest;
    if (kind == GainTagKind::kQ78) {
        const std::string_view text = trimmed(existing);
        int value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number, so "-3300 dB" does not match. Going back through
        // to_string lets "007" equal "7".
        return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
               std::to_string(value) == wanted;
    }
    const std::optional<double> value = leading_number(existing, rest);
    if (!value) return false;
    // "-7.894" and "-7.890 dB" both format to "-7.89 dB" and so count as the same gain.
    if (kind == GainTagKind::kGainDb) return is_db_unit(rest) && gain_text(*value) == wanted;
    return rest.empty() && peak_text(*value) == wanted;
}

bool reads_as_value(GainTagKind kind, const std::string &existing) {
    if (kind == GainTagKind::kQ78) {
        const std::string_view text = trimmed(existing);
        int value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return result.ec == std::errc() && result.ptr == text.data() + text.size();
    }
    std::string_view rest;
    const std::optional<double> value = leading_number(existing, rest);
    if (!value) return false;
    // A gain may lack its unit, but a peak with anything after the number is not a peak.
    return kind == GainTagKind::kGainDb ? is_db_unit(rest) : rest.empty();
}

std::string GainTagSet::written_name(const GainTag &tag) const {
    // R128 names stay in upper case even when lower case is asked for. `tag.name` itself is
    // unchanged, so lookups by it still work.
    if (!lowercase_names || !tag.name.starts_with(kReplayGainPrefix)) return tag.name;
    std::string name = tag.name;
    for (char &c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace amplora::gain
