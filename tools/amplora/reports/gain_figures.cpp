/*
 * Turns what was measured, tagged, removed or skipped for a song into a ScanResult, and that
 * result into report text. The result makers settle status and reason; a song that failed to
 * measure carries no GainResult, while one whose tagging failed keeps its figures.
 * gain_json_record is where figures are rounded and gains are worked out from the policy, and both
 * the CSV row and the plain line are built from its record, so the formats agree. The plain line
 * tells its cases apart by which members are present, so absent and null must stay distinct.
 */
#include "gain_figures.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace amplora::cli {
namespace {

using json = Json;

// Figures are rounded to what a reader needs: hundredths of a dB or LU, peaks to 6 decimals.
json rounded(double value, int decimals) {
    // Infinity and NaN have no form in JSON, so a figure that does not exist is null. Otherwise
    // -14.2367 to 2 decimals goes -1423.67, -1424, -14.24.
    if (!std::isfinite(value)) return nullptr;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// With 1.0 as full scale, 0.5 gives -6.02 dB. The 0 of a silent song gives minus infinity, which
// rounded() turns into null.
double decibels(double linear) { return 20.0 * std::log10(linear); }

constexpr double kGateBlockSeconds = 0.4;

std::string signed_db(const json &value) {
    if (!value.is_number()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", value.get<double>());
    return text;
}

std::string fixed(const json &value, const char *unit) {
    if (!value.is_number()) return std::string("- ") + unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", value.get<double>(), unit);
    return text;
}

}  // namespace

// gain_json_record spells these names out again as its members, and gain_plain_line looks some of
// them up by name, so a rename has to reach all of them.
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
    "loudness_error_lu",
    "measured_whole",
    "duration_estimated",
    "error",
    "unreadable",
    "file_hex",
};
// Counted here because the header declares the array without a bound, which sizeof cannot take.
const size_t kGainColumnCount = sizeof kGainColumns / sizeof kGainColumns[0];

// Takes the measurement by value, as it writes the tag outcome into it before moving it into the
// result. With a null `tags` the gain's own tag members stay as they came.
ScanResult gain_result(amplora::gain::GainResult gain, const amplora::gain::TagReport *tags) {
    ScanResult result;
    const amplora::gain::Loudness &loudness = gain.loudness;
    result.status =
        std::isfinite(loudness.integrated_lufs) ? ScanStatus::kOk : ScanStatus::kNoFigure;
    // The gate measures 400 ms blocks: a shorter song has none, however loud.
    if (result.status == ScanStatus::kNoFigure)
        result.reason = loudness.duration_s < kGateBlockSeconds ? "shorter than one 400 ms block"
                                                                : "too quiet to have a loudness";
    if (tags != nullptr) {
        gain.tags = amplora::gain::tag_outcome_name(tags->outcome);
        gain.tag_values = tags->tags;
        gain.tag_reason = tags->reason;
        // A song the user asked to tag and that was not is a failure of the run; a format
        // without tags is only said.
        if (tags->outcome == amplora::gain::TagOutcome::kRefused ||
            tags->outcome == amplora::gain::TagOutcome::kFailed) {
            // This replaces ok or no-figure and its reason, but the measurement is still stored
            // below, so a song that was measured and not tagged is reported with both its error
            // and its figures.
            result.status = ScanStatus::kError;
            result.reason = "not tagged: " + tags->reason;
        }
    }
    result.gain = std::move(gain);
    return result;
}

ScanResult gain_result(const amplora::gain::SongMeasurement &song,
                       const std::optional<amplora::gain::AlbumLoudness> &album,
                       const amplora::gain::TagReport *tags) {
    // A failed song returns before a GainResult is made; gain_plain_line takes an error without
    // one as a song with nothing to show but its path.
    if (!song.ok) {
        ScanResult result;
        result.status = ScanStatus::kError;
        result.reason = song.error;
        return result;
    }
    amplora::gain::GainResult gain;
    gain.format = song.format;
    gain.loudness = song.loudness;
    gain.album = album;
    gain.stamp = amplora::gain::stamp_of(song.identity);
    return gain_result(std::move(gain), tags);
}

ScanResult gain_removal_result(const amplora::gain::SongMeasurement &probe,
                               const amplora::gain::TagReport *tags) {
    ScanResult result;
    result.status = ScanStatus::kOk;
    // Without a tag report there is no outcome to tell. The probe's own error is the better
    // reason, so "not probed" stands only where the probe itself succeeded.
    if (!probe.ok || tags == nullptr) {
        result.status = ScanStatus::kError;
        result.reason = probe.ok ? "not probed" : probe.error;
        return result;
    }
    amplora::gain::GainResult gain;
    // The kind is what keeps figures out of the report: the loudness is not filled in here, and
    // gain_json_record writes it only for kMeasured.
    gain.kind = amplora::gain::GainResult::Kind::kRemoved;
    gain.format = probe.format;
    // A removal writes the song as a tag write does; the report says what happened to it.
    gain.tags = tags->outcome == amplora::gain::TagOutcome::kWritten
                    ? "removed"
                    : amplora::gain::tag_outcome_name(tags->outcome);
    gain.tag_reason = tags->reason;
    if (tags->outcome == amplora::gain::TagOutcome::kRefused ||
        tags->outcome == amplora::gain::TagOutcome::kFailed) {
        result.status = ScanStatus::kError;
        result.reason = "gains not removed: " + tags->reason;
    }
    result.gain = std::move(gain);
    return result;
}

ScanResult gain_skipped_result(const amplora::gain::SongMeasurement &probe) {
    ScanResult result;
    result.status = ScanStatus::kOk;
    amplora::gain::GainResult gain;
    gain.kind = amplora::gain::GainResult::Kind::kSkipped;
    gain.format = probe.format;
    // Must not be empty: gain_json_record leaves out an empty `tags`, and the plain line of a song
    // without figures is made from that member.
    gain.tags = "skipped (tagged)";
    result.gain = std::move(gain);
    return result;
}

std::span<const char *const> GainRecordLayout::columns() const {
    return {kGainColumns, kGainColumnCount};
}

Json GainRecordLayout::json_record(const ScanItem &item, const ScanResult &result) const {
    return gain_json_record(item, result, policy_);
}

namespace {

// The gain of the policy for a loudness and its peak, with the marks of clipping: `names` are
// the record's members for the track or the album.
struct ClipMarkNames {
    const char *clips, *unprotected;
};

// The member is written even without a loudness, as null, so that a measured record keeps its
// shape, and policy_gain is not called with an infinite loudness.
void put_policy_gain(json &record, const GainPolicy &policy, double lufs, double true_peak,
                     const char *gain_name) {
    record[gain_name] = std::isfinite(lufs)
                            ? rounded(policy_gain(policy, lufs, true_peak).gain_db, 2)
                            : json(nullptr);
}

void put_clip_marks(json &record, const GainPolicy &policy, double lufs, double true_peak,
                    const ClipMarkNames &names) {
    if (!std::isfinite(lufs)) return;
    const PolicyGain gain = policy_gain(policy, lufs, true_peak);
    record[names.clips] = gain.clips;
    // Compared before rounding. If protection lowers a song's 5.0 dB to 3.2, `gain_db` is 3.2 and
    // this member 5.0; when the two are equal the member is absent.
    if (gain.gain_db != gain.unprotected_db)
        record[names.unprotected] = rounded(gain.unprotected_db, 2);
}

}  // namespace

// The record grows with its result: format and status are set for each song, container and codec
// need a GainResult, figures a measured one, album members an album. A missing member therefore
// means that it does not apply, and a null one that there is no figure.
json gain_json_record(const ScanItem &item, const ScanResult &result, const GainPolicy &policy) {
    json record = json::object();
    put_path(record, item.path);
    record["format"] = item.format;
    record["status"] = status_name(result.status);
    if (const std::optional<amplora::gain::GainResult> &gain = result.gain) {
        const bool measured = gain->kind == amplora::gain::GainResult::Kind::kMeasured;
        const amplora::gain::Loudness &loudness = gain->loudness;
        if (measured) {
            record["loudness_lufs"] = rounded(loudness.integrated_lufs, 2);
            put_policy_gain(record, policy, loudness.integrated_lufs, loudness.true_peak,
                            "gain_db");
            record["sample_peak"] = rounded(loudness.sample_peak, 6);
            record["sample_peak_dbfs"] = rounded(decibels(loudness.sample_peak), 2);
            record["true_peak"] = rounded(loudness.true_peak, 6);
            record["true_peak_dbtp"] = rounded(decibels(loudness.true_peak), 2);
            record["range_lu"] = rounded(loudness.range_lu, 2);
            record["estimated"] = loudness.estimated;
            // The sampled mode's peaks are those of its windows, not of the whole song.
            record["peaks_of"] = loudness.estimated ? "sampled windows" : "whole song";
            record["duration_s"] = rounded(loudness.duration_s, 3);
            record["measured_s"] = rounded(loudness.measured_s, 3);
            record["loudness_error_lu"] = rounded(loudness.loudness_error_lu, 2);
            record["measured_whole"] = loudness.measured_whole;
            record["duration_estimated"] = loudness.duration_estimated;
        }
        record["container"] = gain->format.container;
        record["codec"] = gain->format.codec;
        if (measured) {
            record["sample_rate"] = gain->format.sample_rate;
            record["channels"] = gain->format.channels;
        }
        if (gain->album) {
            const amplora::gain::Loudness &album = gain->album->loudness;
            record["album_loudness_lufs"] = rounded(album.integrated_lufs, 2);
            put_policy_gain(record, policy, album.integrated_lufs, album.true_peak,
                            "album_gain_db");
            record["album_peak"] = rounded(album.true_peak, 6);
            record["album_peak_dbtp"] = rounded(decibels(album.true_peak), 2);
            record["album_range_lu"] = rounded(album.range_lu, 2);
        }
        if (!gain->tags.empty()) {
            record["tags"] = gain->tags;
            if (measured) {
                json written = json::object();
                for (const auto &[name, text] : gain->tag_values) written[name] = text;
                record["tag_values"] = std::move(written);
            }
            if (!gain->tag_reason.empty()) record["tag_reason"] = gain->tag_reason;
        }
        if (measured) {
            put_clip_marks(record, policy, loudness.integrated_lufs, loudness.true_peak,
                           {"clips", "gain_unprotected_db"});
            if (gain->album)
                put_clip_marks(record, policy, gain->album->loudness.integrated_lufs,
                               gain->album->loudness.true_peak,
                               {"album_clips", "album_gain_unprotected_db"});
        }
    }
    // `error` also carries the reason of a no-figure song, such as one too quiet, so its presence
    // does not by itself mean a failure.
    if (result.status != ScanStatus::kOk && !result.reason.empty())
        record["error"] = utf8_replaced(result.reason);
    if (result.unreadable) record["unreadable"] = true;
    return record;
}

std::string gain_csv_row(const ScanItem &item, const ScanResult &result, const GainPolicy &policy) {
    const GainRecordLayout layout(policy);
    return csv_row(layout, layout.json_record(item, result));
}

std::string gain_plain_line(const ScanItem &item, const ScanResult &result,
                            const GainPolicy &policy) {
    const std::string path = terminal_text(item.path);
    // An error that still has a gain, such as a song measured but not tagged, goes on to its
    // figures and tells the outcome in its tags field.
    if (result.status == ScanStatus::kError && !result.gain) return "error\t" + path;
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
    const bool loud = figure("loudness_lufs").is_number();
    // A measured song reads "-4.20 dB", "-13.80 LUFS", "-0.50 dBTP" between tabs; an estimate
    // "~-4.20 dB", "~-13.80 LUFS", "-0.50 dBTP in windows"; a quiet one "no gain", "no loudness"
    // and still its peak.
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

}  // namespace amplora::cli
