/*
 * Turns a song's measurement into a scan result whose detail is JSON text, and later turns such a
 * result into a JSON record, a CSV row or a plain line. The CSV and plain forms are both built
 * from the JSON record, so gains are worked out in one place. The record computes its gains again
 * from the stored loudness and peak under the caller's policy, which is why a result measured for
 * another target can still be reported. Figures that cannot be measured travel as null and each
 * format writes them its own way.
 */
#include "gain_figures.h"

#include <cmath>
#include <cstdio>

namespace amplora_cli {
namespace {

using json = Json;

// Figures are rounded to what a reader needs: hundredths of a dB or LU, peaks to 6 decimals.
json rounded(double value, int decimals) {
    // JSON has no infinity or NaN, so the loudness or peak of silence becomes null here.
    if (!std::isfinite(value)) return nullptr;
    // With 2 decimals, -7.126 becomes -712.6, rounds to -713 and comes back as -7.13.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Full scale, 1.0, is 0 dB and 0.5 is about -6.02 dB. A peak of 0 gives minus infinity, which
// rounded() turns into null.
double decibels(double linear) { return 20.0 * std::log10(linear); }

constexpr double kGateBlockSeconds = 0.4;

// Serves songs and albums alike. The gain is computed only from a finite loudness; the other
// figures rely on rounded() to become null.
json loudness_figures(const amplora_gain::Loudness &loudness, double target_lufs) {
    const bool measurable = std::isfinite(loudness.integrated_lufs);
    return json{
        {"loudness_lufs", rounded(loudness.integrated_lufs, 2)},
        {"gain_db", measurable
                        ? rounded(amplora_gain::gain_db(target_lufs, loudness.integrated_lufs), 2)
                        : json(nullptr)},
        {"sample_peak", rounded(loudness.sample_peak, 6)},
        {"sample_peak_dbfs", rounded(decibels(loudness.sample_peak), 2)},
        {"true_peak", rounded(loudness.true_peak, 6)},
        {"true_peak_dbtp", rounded(decibels(loudness.true_peak), 2)},
        {"range_lu", rounded(loudness.range_lu, 2)},
    };
}

// A string is returned bare because dump() would put JSON quotes around it. Objects such as
// tag_values become JSON text in a single cell, and the caller passes the result through
// csv_field.
std::string csv_value(const json &value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

std::string signed_db(const json &value) {
    if (!value.is_number()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", value.get<double>());
    return text;
}

// A missing figure keeps its unit, as in "- dBTP", so the reader still sees which figure is
// absent.
std::string fixed(const json &value, const char *unit) {
    if (!value.is_number()) return std::string("- ") + unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", value.get<double>(), unit);
    return text;
}

}  // namespace

// Each name is also the key looked up in the JSON record, so a renamed member must be renamed here
// too or its column stays empty.
const char *const kGainColumns[] = {
    "file",
    "format",
    "status",
    "loudness_lufs",
    "gain_db",
    "sample_peak",
    "sample_peak_dbfs",
    "true_peak",
    "true_peak_dbtp",
    "range_lu",
    "estimated",
    "album_loudness_lufs",
    "album_gain_db",
    "album_peak",
    "album_peak_dbtp",
    "tags",
    "clips",
    "gain_unprotected_db",
    "album_clips",
    "album_gain_unprotected_db",
    "peaks_of",
    "duration_s",
    "measured_s",
    "container",
    "codec",
    "sample_rate",
    "channels",
    "album_range_lu",
    "tag_values",
    "tag_reason",
    "error",
    "unreadable",
    "file_hex",
};
const size_t kGainColumnCount = sizeof kGainColumns / sizeof kGainColumns[0];

// For a target of -18, a loudness of -24 and a peak of 0.8 (-1.94 dB) with a limit of -1, the
// unprotected gain is +6 dB but the headroom only 0.938 dB. The song clips, and protection lowers
// its gain to 0.93 dB. Without protection the gain stays +6 and only the mark is set.
PolicyGain policy_gain(const GainPolicy &policy, double lufs, double true_peak) {
    PolicyGain gain;
    gain.unprotected_db = amplora_gain::gain_db(policy.target_lufs, lufs);
    gain.gain_db = gain.unprotected_db;
    // Written as a negation so that NaN leaves here as well as zero, before a logarithm is taken.
    if (!(true_peak > 0.0)) return gain;
    // Negative when the peak is already above the limit: a peak of 1.2 under -1 dB leaves -2.584
    // dB, and rounding down gives -2.59, not -2.58.
    const double headroom_db = policy.max_peak_dbtp - decibels(true_peak);
    gain.clips = gain.unprotected_db > headroom_db;
    // Down to the hundredth a tag holds, so that the peak stays at or below the limit as read.
    if (gain.clips && policy.clip_protect) gain.gain_db = std::floor(headroom_db * 100.0) / 100.0;
    return gain;
}

ScanResult gain_result(const amplora_gain::SongMeasurement &song,
                       const std::optional<amplora_gain::SongMeasurement> &album,
                       const GainPolicy &policy, const amplora_gain::TagReport *tags) {
    const double target_lufs = policy.target_lufs;
    ScanResult result;
    // A failed measurement leaves the detail empty, which gain_plain_line uses to tell it from a
    // song that was measured but not tagged.
    if (!song.ok) {
        result.status = ScanStatus::error;
        result.reason = song.error;
        return result;
    }
    json detail = loudness_figures(song.loudness, target_lufs);
    detail["estimated"] = song.loudness.estimated;
    // The sampled mode's peaks are those of its windows, not of the whole song.
    detail["peaks_of"] = song.loudness.estimated ? "sampled windows" : "whole song";
    detail["duration_s"] = rounded(song.loudness.duration_s, 3);
    detail["measured_s"] = rounded(song.loudness.measured_s, 3);
    detail["container"] = song.format.container;
    detail["codec"] = song.format.codec;
    detail["sample_rate"] = song.format.sample_rate;
    detail["channels"] = song.format.channels;
    // An album that failed to measure adds no members and does not fail the song. album_peak holds
    // the true peak, not the sample peak.
    if (album && album->ok) {
        const json figures = loudness_figures(album->loudness, target_lufs);
        detail["album_loudness_lufs"] = figures["loudness_lufs"];
        detail["album_gain_db"] = figures["gain_db"];
        detail["album_peak"] = figures["true_peak"];
        detail["album_peak_dbtp"] = figures["true_peak_dbtp"];
        detail["album_range_lu"] = figures["range_lu"];
    }
    result.status =
        std::isfinite(song.loudness.integrated_lufs) ? ScanStatus::ok : ScanStatus::no_figure;
    // The gate measures 400 ms blocks: a shorter song has none, however loud.
    if (result.status == ScanStatus::no_figure)
        result.reason = song.loudness.duration_s < kGateBlockSeconds
                            ? "shorter than one 400 ms block"
                            : "too quiet to have a loudness";
    if (tags != nullptr) {
        json written = json::object();
        for (const auto &[name, text] : tags->tags) written[name] = text;
        detail["tags"] = amplora_gain::tag_outcome_name(tags->outcome);
        detail["tag_values"] = written;
        if (!tags->reason.empty()) detail["tag_reason"] = tags->reason;
        // A song the user asked to tag and that was not is a failure of the run; a format
        // without tags is only said.
        if (tags->outcome == amplora_gain::TagOutcome::refused ||
            tags->outcome == amplora_gain::TagOutcome::failed) {
            // Only the status and reason change: the detail keeps the figures, so the reports show
            // them beside the error.
            result.status = ScanStatus::error;
            result.reason = "not tagged: " + tags->reason;
        }
    }
    result.detail = json_text(detail);
    return result;
}

ScanResult gain_removal_result(const amplora_gain::SongMeasurement &probe,
                               const amplora_gain::TagReport *tags) {
    ScanResult result;
    result.status = ScanStatus::ok;
    // Without a probe or a tag report there is nothing to put in a detail, so only the reason is
    // returned.
    if (!probe.ok || tags == nullptr) {
        result.status = ScanStatus::error;
        result.reason = probe.ok ? "not probed" : probe.error;
        return result;
    }
    // A removal writes the song as a tag write does; the report says what happened to it.
    const char *outcome = tags->outcome == amplora_gain::TagOutcome::written
                              ? "removed"
                              : amplora_gain::tag_outcome_name(tags->outcome);
    // A list of name and value pairs makes a JSON object here. It holds no loudness, which is how
    // gain_plain_line recognises a removal.
    json detail = {
        {"container", probe.format.container}, {"codec", probe.format.codec}, {"tags", outcome}};
    if (!tags->reason.empty()) detail["tag_reason"] = tags->reason;
    if (tags->outcome == amplora_gain::TagOutcome::refused ||
        tags->outcome == amplora_gain::TagOutcome::failed) {
        result.status = ScanStatus::error;
        result.reason = "gains not removed: " + tags->reason;
    }
    result.detail = json_text(detail);
    return result;
}

ScanResult gain_skipped_result(const amplora_gain::SongMeasurement &probe) {
    ScanResult result;
    result.status = ScanStatus::ok;
    result.detail = json_text(json{{"container", probe.format.container},
                                   {"codec", probe.format.codec},
                                   {"tags", "skipped (tagged)"}});
    return result;
}

json gain_json_record(const ScanItem &item, const ScanResult &result, const GainPolicy &policy) {
    json record = json::object();
    put_path(record, item.path);
    record["format"] = item.format;
    record["status"] = status_name(result.status);
    // Parsing with exceptions off yields a discarded value for broken text; the record then keeps
    // just its own fields.
    if (!result.detail.empty()) {
        // The detail adds figures; the record's own fields are never its to set.
        const json detail = json::parse(result.detail, nullptr, false);
        if (detail.is_object()) {
            for (const auto &[name, value] : detail.items()) {
                // These three names are tested separately because the record may not hold them
                // yet, so contains() alone would let the detail set them.
                if (!record.contains(name) && name != "error" && name != "file_hex" &&
                    name != "unreadable")
                    record[name] = value;
            }
        }
    }
    struct Gains {
        const char *loudness, *peak, *gain, *clips, *unprotected;
    };
    // The same steps run for the song and then the album, with only the member names changed.
    for (const Gains &names :
         {Gains{"loudness_lufs", "true_peak", "gain_db", "clips", "gain_unprotected_db"},
          Gains{"album_loudness_lufs", "album_peak", "album_gain_db", "album_clips",
                "album_gain_unprotected_db"}}) {
        // Without a numeric loudness no gain can be derived, so a null gain from the detail stays
        // null and no clips member is added.
        if (!record.contains(names.loudness) || !record[names.loudness].is_number()) continue;
        // A missing or null peak counts as 0, which policy_gain treats as never clipping.
        const double peak = record.contains(names.peak) && record[names.peak].is_number()
                                ? record[names.peak].get<double>()
                                : 0.0;
        const PolicyGain gain = policy_gain(policy, record[names.loudness].get<double>(), peak);
        record[names.gain] = rounded(gain.gain_db, 2);
        record[names.clips] = gain.clips;
        // Exact comparison works because both gains are the same value unless protection replaced
        // one.
        if (gain.gain_db != gain.unprotected_db)
            record[names.unprotected] = rounded(gain.unprotected_db, 2);
    }
    // A song without a figure has its reason written under "error" too, though its status is not
    // an error.
    if (result.status != ScanStatus::ok && !result.reason.empty())
        record["error"] = utf8_replaced(result.reason);
    if (result.unreadable) record["unreadable"] = true;
    return record;
}

std::string gain_csv_row(const ScanItem &item, const ScanResult &result, const GainPolicy &policy) {
    const json record = gain_json_record(item, result, policy);
    std::string row;
    // Every row has a cell for every column, empty where the record lacks the member, so rows stay
    // aligned with the header.
    for (size_t k = 0; k < kGainColumnCount; ++k) {
        const char *column = kGainColumns[k];
        if (k > 0) row += ',';
        row += csv_field(record.contains(column) ? csv_value(record[column]) : "");
    }
    return row;
}

std::string gain_plain_line(const ScanItem &item, const ScanResult &result,
                            const GainPolicy &policy) {
    const std::string path = terminal_text(item.path);
    // An error that still has a detail, such as a refused tag write, goes on to print what the
    // detail holds.
    if (result.status == ScanStatus::error && result.detail.empty()) return "error\t" + path;
    const json record = gain_json_record(item, result, policy);
    // A member that is missing reads as null, and one of another type as what it is not.
    const auto figure = [&record](const char *name) {
        const auto found = record.find(name);
        return found == record.end() ? json(nullptr) : *found;
    };
    // A removal has no figures: what became of its tags, and the path.
    if (!record.contains("loudness_lufs")) {
        if (const json tags = figure("tags"); tags.is_string())
            return "gain tags " + terminal_text(tags.get<std::string>()) + "\t" + path;
    }
    // An estimate says so: "~" before its gain and loudness, and its peak is of the windows.
    const bool estimated = figure("estimated") == true;
    const std::string mark = estimated ? "~" : "";
    // A silent song has a null loudness and reads "no gain", "no loudness" and "- dBTP".
    const bool loud = figure("loudness_lufs").is_number();
    std::string line = (loud ? mark + signed_db(figure("gain_db")) : "no gain") + "\t" +
                       (loud ? mark + fixed(figure("loudness_lufs"), "LUFS") : "no loudness") +
                       "\t" +
                       fixed(figure("true_peak_dbtp"), estimated ? "dBTP in windows" : "dBTP");
    if (record.contains("album_gain_db")) line += "\talbum " + signed_db(figure("album_gain_db"));
    // The peak after the gain would pass the limit: lowered to it, or said.
    if (figure("clips") == true || figure("album_clips") == true)
        line += policy.clip_protect ? "\tclip-protected" : "\twould clip";
    if (const json tags = figure("tags"); tags.is_string())
        line += "\ttags " + terminal_text(tags.get<std::string>());
    return line + "\t" + path;
}

}  // namespace amplora_cli
