/*
 * Writes a GainResult as a JSON object and reads one back, refusing an object with missing,
 * unknown, mistyped or out-of-range members. gain_result_of_json takes members through a
 * MemberReader, which checks each one, remembers a failure and counts what it took; comparing that
 * count with the object's size at the end catches failures and strangers alike. The two functions
 * must change together: a member added to the writer alone is refused as unknown, and one added to
 * the reader alone as missing.
 */
#include "gain_result_json.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace amplora::cli {
namespace {

using amplora::gain::GainResult;

// A figure that is not finite (no loudness, no range) is null.
Json figure(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

const char *kind_name(GainResult::Kind kind) {
    switch (kind) {
    case GainResult::Kind::kMeasured: return "measured";
    case GainResult::Kind::kRemoved: return "removed";
    case GainResult::Kind::kSkipped: return "skipped";
    }
    return "measured";
}

// Reads members off an object, each checked, and counts them, so that a member nobody asked
// for (or asked for twice) leaves the count short of the object's size.
class MemberReader {
public:
    explicit MemberReader(const Json &object) : object_(object) {}

    bool ok() const { return ok_; }
    // A plain measured record has 14 members; a 15th that nobody reads leaves `taken_` at 14
    // against a size of 15. A failed read also shows here, so callers need not test each one.
    bool all_taken() const { return ok_ && taken_ == object_.size(); }
    bool has(const char *name) const { return object_.contains(name); }

    // A number within [low, high]; with `null_as`, a null stands for that value.
    double number(const char *name, double low, double high,
                  std::optional<double> null_as = std::nullopt) {
        const Json *value = take(name);
        if (value == nullptr) return 0.0;
        if (value->is_null() && null_as) return *null_as;
        if (!value->is_number()) return fail(0.0);
        const double number = value->get<double>();
        // Written so that NaN fails too: both comparisons are false for it.
        return number >= low && number <= high ? number : fail(0.0);
    }
    int64_t integer(const char *name, int64_t low, int64_t high) {
        const Json *value = take(name);
        if (value == nullptr) return 0;
        if (!value->is_number_integer()) return fail(int64_t{0});
        // nlohmann keeps a parsed non-negative integer as unsigned, so 2^63 would turn negative in
        // the int64_t below and could pass where the low bound allows negatives.
        if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t{INT64_MAX})
            return fail(int64_t{0});
        const auto number = value->get<int64_t>();
        return number >= low && number <= high ? number : fail(int64_t{0});
    }
    uint64_t unsigned_integer(const char *name) {
        const Json *value = take(name);
        if (value == nullptr) return 0;
        if (!value->is_number_unsigned()) return fail(uint64_t{0});
        return value->get<uint64_t>();
    }
    bool boolean(const char *name) {
        const Json *value = take(name);
        if (value == nullptr) return false;
        return value->is_boolean() ? value->get<bool>() : fail(false);
    }
    std::string text(const char *name) {
        const Json *value = take(name);
        if (value == nullptr) return {};
        return value->is_string() ? value->get<std::string>() : fail(std::string());
    }
    const Json *object(const char *name) {
        const Json *value = take(name);
        if (value == nullptr) return nullptr;
        return value->is_object() ? value : fail(static_cast<const Json *>(nullptr));
    }

private:
    // Counts a member as soon as it is found; if its type or range then proves wrong, `ok_` is
    // false and the count no longer matters. Taking one twice would count it twice, so each member
    // must be read once.
    const Json *take(const char *name) {
        const auto found = object_.find(name);
        if (found == object_.end()) return fail(static_cast<const Json *>(nullptr));
        ++taken_;
        return &*found;
    }
    // Nothing sets `ok_` back to true. The placeholder goes back to the caller so that reading can
    // carry on to the final check.
    template <class T> T fail(T value) {
        ok_ = false;
        return value;
    }

    // A reference, not a copy: the object must outlive the reader and the pointers that object()
    // gives out.
    const Json &object_;
    size_t taken_ = 0;
    bool ok_ = true;
};

// Gated loudness never falls below the absolute gate; peaks reach down to a float's smallest
// sample and up to what an overloaded decode gives.
constexpr double kLowestLufs = -70.0, kHighestLufs = 100.0;
// A peak is linear, so 1e6 is 120 dB over full scale. kMaxRangeLu also bounds the loudness error.
constexpr double kMaxPeak = 1e6, kMaxRangeLu = 200.0, kMaxSeconds = 1e9;
constexpr int64_t kMaxAlbumSongs = 1 << 16;
constexpr size_t kMaxTagValues = 64;

// What null stands for on reading. Being non-finite, this and kNoRange go back to null through
// figure(), so a result survives the round trip.
constexpr double kNoLoudness = -std::numeric_limits<double>::infinity();
constexpr double kNoRange = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Json gain_result_json(const GainResult &result) {
    Json object = Json::object();
    // Never write "measured" here: the reader refuses it, and a missing `kind` stands for it.
    if (result.kind != GainResult::Kind::kMeasured) object["kind"] = kind_name(result.kind);
    object["container"] = result.format.container;
    object["codec"] = result.format.codec;
    object["sample_rate"] = result.format.sample_rate;
    object["channels"] = result.format.channels;
    if (result.kind == GainResult::Kind::kMeasured) {
        const amplora::gain::Loudness &loudness = result.loudness;
        // Of a song's figures only loudness and range may be null; the peaks and times below are
        // written bare, because the reader takes no null for them.
        object["loudness_lufs"] = figure(loudness.integrated_lufs);
        object["range_lu"] = figure(loudness.range_lu);
        object["sample_peak"] = loudness.sample_peak;
        object["true_peak"] = loudness.true_peak;
        object["duration_s"] = loudness.duration_s;
        object["measured_s"] = loudness.measured_s;
        object["estimated"] = loudness.estimated;
        object["loudness_error_lu"] = loudness.loudness_error_lu;
        object["measured_whole"] = loudness.measured_whole;
        object["duration_estimated"] = loudness.duration_estimated;
    }
    if (result.album) {
        object["album_loudness_lufs"] = figure(result.album->loudness.integrated_lufs);
        object["album_peak"] = result.album->loudness.true_peak;
        object["album_range_lu"] = figure(result.album->loudness.range_lu);
        object["album_songs"] = result.album->songs;
    }
    if (!result.tags.empty()) {
        object["tags"] = result.tags;
        Json values = Json::object();
        for (const auto &[name, text] : result.tag_values) values[name] = text;
        object["tag_values"] = std::move(values);
        object["tag_reason"] = result.tag_reason;
    }
    if (result.stamp) {
        object["inode"] = result.stamp->inode;
        object["size"] = result.stamp->size;
        object["mtime_ns"] = result.stamp->mtime_ns;
    }
    return object;
}

std::optional<GainResult> gain_result_of_json(const Json &object) {
    if (!object.is_object()) return std::nullopt;
    MemberReader read(object);
    GainResult result;
    if (read.has("kind")) {
        const std::string kind = read.text("kind");
        if (kind == "removed")
            result.kind = GainResult::Kind::kRemoved;
        else if (kind == "skipped")
            result.kind = GainResult::Kind::kSkipped;
        else
            return std::nullopt;  // a measured result does not say so
    }
    result.format.container = read.text("container");
    result.format.codec = read.text("codec");
    // The INT_MAX bound makes the cast to int lossless.
    result.format.sample_rate = static_cast<int>(read.integer("sample_rate", 0, INT_MAX));
    result.format.channels = static_cast<int>(read.integer("channels", 0, INT_MAX));
    if (result.kind == GainResult::Kind::kMeasured) {
        amplora::gain::Loudness &loudness = result.loudness;
        loudness.integrated_lufs =
            read.number("loudness_lufs", kLowestLufs, kHighestLufs, kNoLoudness);
        loudness.range_lu = read.number("range_lu", 0.0, kMaxRangeLu, kNoRange);
        loudness.sample_peak = read.number("sample_peak", 0.0, kMaxPeak);
        loudness.true_peak = read.number("true_peak", 0.0, kMaxPeak);
        loudness.duration_s = read.number("duration_s", 0.0, kMaxSeconds);
        loudness.measured_s = read.number("measured_s", 0.0, kMaxSeconds);
        loudness.estimated = read.boolean("estimated");
        loudness.loudness_error_lu = read.number("loudness_error_lu", 0.0, kMaxRangeLu);
        loudness.measured_whole = read.boolean("measured_whole");
        loudness.duration_estimated = read.boolean("duration_estimated");
        // A measured song has a format; only the sampled mode estimates, and it states how far.
        if (result.format.sample_rate < 1 || result.format.channels < 1) return std::nullopt;
        if (!loudness.estimated && loudness.loudness_error_lu != 0.0) return std::nullopt;
    }
    // Either member opens the album, and then all four are required. `album_peak` alone opens
    // nothing, stays uncounted and is refused at the end.
    if (read.has("album_loudness_lufs") || read.has("album_songs")) {
        if (result.kind != GainResult::Kind::kMeasured) return std::nullopt;
        amplora::gain::AlbumLoudness album;
        album.loudness.integrated_lufs =
            read.number("album_loudness_lufs", kLowestLufs, kHighestLufs, kNoLoudness);
        album.loudness.true_peak = read.number("album_peak", 0.0, kMaxPeak);
        album.loudness.range_lu = read.number("album_range_lu", 0.0, kMaxRangeLu, kNoRange);
        album.songs = read.integer("album_songs", 1, kMaxAlbumSongs);
        result.album = album;
    }
    if (read.has("tags")) {
        result.tags = read.text("tags");
        result.tag_reason = read.text("tag_reason");
        const Json *values = read.object("tag_values");
        // The writer leaves `tags` out when it is empty, so an empty one is refused. The null test
        // must come before size(), and the size limit before the loop that copies.
        if (result.tags.empty() || values == nullptr || values->size() > kMaxTagValues)
            return std::nullopt;
        for (const auto &[name, text] : values->items()) {
            if (!text.is_string()) return std::nullopt;
            result.tag_values[name] = text.get<std::string>();
        }
    }
    // The stamp is whole or absent: `inode` calls for the other two, and a `size` without it stays
    // uncounted and is refused.
    if (read.has("inode")) {
        amplora::gain::FileStamp stamp;
        stamp.inode = read.unsigned_integer("inode");
        stamp.size = read.integer("size", 0, INT64_MAX);
        // Times before 1970 are negative, so the whole range is allowed.
        stamp.mtime_ns = read.integer("mtime_ns", INT64_MIN, INT64_MAX);
        result.stamp = stamp;
    }
    if (!read.all_taken()) return std::nullopt;
    return result;
}

}  // namespace amplora::cli
