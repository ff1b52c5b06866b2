#include "cache_record_check.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis_result.h"
#include "gain_result_json.h"

namespace amplora::cli {
namespace {

// The figure lies in 0..268: a peak level of at most 255 (32767 >> 7) plus the largest format
// offset, 12.
constexpr int64_t kMaxFigure = 268;

// The reasons a gain record without a figure gives (gain_figures.cpp).
constexpr const char *kTooQuiet = "too quiet to have a loudness";
constexpr const char *kTooShort = "shorter than one 400 ms block";

bool one_of(const std::string &text, std::initializer_list<const char *> names) {
    for (const char *name : names) {
        if (text == name) return true;
    }
    return false;
}

const Json *member(const Json &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string *string_member(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string *>() : nullptr;
}

// The member `key` of `object` as a 64-bit integer; false when it is missing or no such number.
bool integer_member(const Json &object, const char *key, int64_t *value) {
    const Json *found = member(object, key);
    if (found == nullptr || !found->is_number_integer()) return false;
    if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t{INT64_MAX}) return false;
    *value = found->get<int64_t>();
    return true;
}

// The exact bytes of the record's path: "file_hex" when it is there (and agrees with "file").
// No path holds a NUL.
std::optional<std::string> record_key(const Json &object) {
    const std::string *file = string_member(object, "file");
    if (file == nullptr || file->empty()) return std::nullopt;
    std::optional<std::string> bytes = *file;
    if (member(object, "file_hex") != nullptr) {
        const std::string *hex = string_member(object, "file_hex");
        if (hex == nullptr) return std::nullopt;
        bytes = bytes_of_hex(*hex);
        if (!bytes || utf8_replaced(*bytes) != *file) return std::nullopt;
    }
    if (bytes->find('\0') != std::string::npos) return std::nullopt;
    return bytes;
}

// Every reason the library gives for a 0, and the words the tool puts for its "no frame" of a
// file that holds nothing of its format (format_check.h).
bool library_reason(const std::string &text) {
    using amplora::Reason;
    for (const char *words : {"not an MP3 file (no MP3 frame header found)",
                              "not an AAC file (no ADTS frame header found)",
                              "not a FLAC file (no FLAC stream marker found)",
                              "not a WMA file (no ASF header found)"}) {
        if (text == words) return true;
    }
    for (auto value = static_cast<int>(Reason::kBadPath);
         value <= static_cast<int>(Reason::kSilent); ++value) {
        if (text == amplora::reason_text(static_cast<Reason>(value))) return true;
    }
    return false;
}

bool loudness_result(const CacheRecord &record, const Json &object, const std::string &format) {
    const ScanResult &result = record.result;
    return record.kind.mode.empty() && result.figure >= 0 && result.figure <= kMaxFigure &&
           result.status == status_of_figure(result.figure) &&
           one_of(format, {"mp3", "aac", "flac", "wma"}) && member(object, "detail") == nullptr &&
           (result.reason.empty() || library_reason(result.reason));
}

// What a gain record holds: the song's measurement (gain_result_json.h) in its detail, without
// the tags of the run that made it. The modes of an album run keep the album's loudness (but
// for a library run's single, a folder of one song), the others none; only the sampled modes
// estimate (they measure a short song whole), and then the peaks are those of their windows.
bool gain_result(CacheRecord &record, const Json &object, const std::string &format) {
    const ScanResult &result = record.result;
    const Json *detail = member(object, "detail");
    // A sampled mode may carry the limits it was made for ("fast@0.5,0.4").
    const std::string mode = record.kind.mode.substr(0, record.kind.mode.find('@'));
    const bool limits_ok =
        mode == record.kind.mode ||
        ((mode == "fast" || mode == "fast-album") && record.kind.mode.size() - mode.size() <= 40);
    if (!one_of(mode, {"full", "fast", "album", "fast-album"}) || !limits_ok ||
        member(object, "loudness") != nullptr || result.status == ScanStatus::kError ||
        !one_of(format, {"mp3", "aac", "mp4", "flac", "ogg", "opus", "wma", "wav", "aiff"}) ||
        detail == nullptr) {
        return false;
    }
    std::optional<amplora::gain::GainResult> gain = gain_result_of_json(*detail);
    if (!gain || gain->kind != amplora::gain::GainResult::Kind::kMeasured || !gain->tags.empty())
        return false;
    const bool album_mode = mode == "album" || mode == "fast-album";
    const bool fast_mode = mode == "fast" || mode == "fast-album";
    const bool measured = result.status == ScanStatus::kOk;
    // The file's stamp, when it has one, is the record's own size and time.
    if (gain->stamp &&
        (gain->stamp->size != record.size || gain->stamp->mtime_ns != record.mtime_ns))
        return false;
    if (std::isfinite(gain->loudness.integrated_lufs) != measured ||
        (gain->album.has_value() && !album_mode) || (gain->loudness.estimated && !fast_mode) ||
        !(result.reason.empty() ||
          (!measured && (result.reason == kTooQuiet || result.reason == kTooShort)))) {
        return false;
    }
    record.result.gain = std::move(gain);
    return true;
}

}  // namespace

Json parse_record_text(std::string_view text) {
    bool too_deep = false;
    const Json::parser_callback_t refuse_deep = [&too_deep](int depth, Json::parse_event_t event,
                                                            Json &) {
        if (depth >= kMaxRecordDepth && (event == Json::parse_event_t::object_start ||
                                         event == Json::parse_event_t::array_start)) {
            too_deep = true;
        }
        // Nothing of a text found too deep is kept.
        return !too_deep;
    };
    Json value = Json::parse(text, refuse_deep, false);
    return too_deep ? Json(Json::value_t::discarded) : value;
}

std::optional<CacheRecord> checked_record(const Json &object) {
    if (!object.is_object()) return std::nullopt;
    for (const auto &[key, value] : object.items()) {
        if (!one_of(key, {"file", "file_hex", "size", "mtime_ns", "command", "mode", "loudness",
                          "format", "status", "reason", "detail"})) {
            return std::nullopt;
        }
    }
    CacheRecord record;
    const std::optional<std::string> key = record_key(object);
    const std::string *status = string_member(object, "status");
    const std::string *format = string_member(object, "format");
    if (!key || !integer_member(object, "size", &record.size) || record.size < 0 ||
        !integer_member(object, "mtime_ns", &record.mtime_ns) || status == nullptr ||
        !one_of(*status, {"ok", "no-figure"}) || format == nullptr) {
        return std::nullopt;
    }
    // A loudness record without a command is the loudness command's.
    for (const auto &[name, field] :
         {std::pair{"command", &record.kind.command}, std::pair{"mode", &record.kind.mode}}) {
        if (member(object, name) == nullptr) continue;
        const std::string *text = string_member(object, name);
        if (text == nullptr) return std::nullopt;
        *field = *text;
    }
    // Only the loudness figure's records have a figure.
    int64_t figure = 0;
    if (record.kind.command == "loudness" &&
        (!integer_member(object, "loudness", &figure) || figure < 0 || figure > INT_MAX)) {
        return std::nullopt;
    }
    record.key = *key;
    record.result.figure = static_cast<int>(figure);
    record.result.status = *status == "ok" ? ScanStatus::kOk : ScanStatus::kNoFigure;
    record.result.cached = true;
    // The reason for a 0 (only a song without a figure has one here).
    if (member(object, "reason") != nullptr) {
        const std::string *text = string_member(object, "reason");
        if (text == nullptr || record.result.status != ScanStatus::kNoFigure) return std::nullopt;
        record.result.reason = *text;
    }
    const bool valid = record.kind.command == "loudness" ? loudness_result(record, object, *format)
                       : record.kind.command == "gain"   ? gain_result(record, object, *format)
                                                         : false;
    if (!valid) return std::nullopt;
    return record;
}

}  // namespace amplora::cli
