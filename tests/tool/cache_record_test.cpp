// Hostile records of the cache: every one is refused without a crash, and no record, kept or
// not, can crash a report or set its fields. Built for the sanitized pass too.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "gain_figures.h"
#include "report_writer.h"
#include "scan_cache.h"

namespace amplora::cli {
namespace {

// The item the records here are made for. Its size and time go into the record and, for gain, into
// the stamp inside the detail as well, and the two must agree.
const ScanItem kItem{"/m/song.flac", "flac", 48, -5, ""};

// A gain record as the gain command writes it: of a song measured alone, or in an album run.
Json gain_record(bool fast, bool silent = false, bool album = false) {
    amplora::gain::SongMeasurement song;
    song.ok = true;
    song.format = {"flac", "flac", 44100, 2};
    // The variants differ in these figures: a silent song has a loudness of minus infinity; a fast
    // one has no range (NaN), 38.4 of its 240 seconds measured, the estimate flag set and an
    // interval of 0.4, which is 0 for a song measured in full.
    song.loudness = {silent ? -std::numeric_limits<double>::infinity() : -9.5,
                     fast ? std::nan("") : 6.25,
                     0.5,
                     0.55,
                     240.0,
                     fast ? 38.4 : 240.0,
                     fast,
                     fast ? 0.4 : 0.0};
    // Size and time come from kItem, so the identity agrees with the item given to cache_line;
    // with another size the record would be refused.
    song.identity = amplora::gain::FileIdentity{1, 99, kItem.size, 0, kItem.mtime_ns, 0, 0};
    std::optional<amplora::gain::AlbumLoudness> figures;
    if (album) figures = amplora::gain::AlbumLoudness{song.loudness, 3};
    const ScanResult result = gain_result(song, figures, nullptr);
    // Builds "full", "fast", "full-album" or "fast-album"; the third is named "album" in a record,
    // so it is replaced below.
    const std::string mode = std::string(fast ? "fast" : "full") + (album ? "-album" : "");
    const std::optional<std::string> line =
        cache_line(kItem.path, {"gain", mode == "full-album" ? "album" : mode}, kItem, result);
    // A record that was not written fails the test here, and the "{}" below still gives the parse
    // a valid text in place of an empty optional.
    EXPECT_TRUE(line);
    return Json::parse(line.value_or("{}"));
}

Json loudness_record() {
    return Json::parse(
        *cache_line(kItem.path, {}, kItem, ScanResult{140, ScanStatus::kOk, "", false, {}}));
}

// Every report form of both commands, of one result: none may throw, each JSON form parses
// back, and the record names the item's own path, format and status.
void write_every_report(const ScanItem &item, const ScanResult &result, const std::string &why) {
    // What is written to the temporary file is not read back: the loop shows that begin, record
    // and end get through in each form without throwing.
    for (const ReportFormat format :
         {ReportFormat::kLines, ReportFormat::kJson, ReportFormat::kJsonl, ReportFormat::kCsv}) {
        std::FILE *out = std::tmpfile();
        // ASSERT returns from this helper alone, not from the test that called it, and needs the
        // helper to return void.
        ASSERT_NE(out, nullptr);
        ReportWriter writer(format, out);
        writer.begin();
        writer.record(item, result);
        writer.end();
        std::fclose(out);
    }
    // From here the functions that make one record are called directly, so a path, format or
    // status taken from the cached detail instead of the item would show as a difference.
    const Json record = gain_json_record(item, result, -18.0);
    EXPECT_EQ(record["file"], item.path) << why;
    EXPECT_EQ(record["format"], item.format) << why;
    EXPECT_EQ(record["status"], status_name(result.status)) << why;
    // The item's path is plain ASCII; file_hex belongs to paths that are not UTF-8.
    EXPECT_FALSE(record.contains("file_hex")) << why;
    EXPECT_TRUE(Json::accept(json_text(record))) << why;
    EXPECT_FALSE(gain_csv_row(item, result, -18.0).empty()) << why;
    // The path is the last field, so it is what follows the last tab; this holds as long as the
    // item's path has no tab in it.
    const std::string plain = gain_plain_line(item, result, -18.0);
    EXPECT_EQ(plain.substr(plain.rfind('\t') + 1), item.path) << why;
}

// The opening brackets and then as many closing ones: nested(2) is "[[]]".
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(HostileCacheRecord, IsRefusedAndNeverReachesAReport) {
    struct Case {
        const char *what;
        Json record;
        std::string raw;  // a text to put in place of the member (deep nesting), when not empty
    };
    // The cases start from records like those the test below shows to be kept, so a refusal comes
    // from what the case changed.
    const Json gain = gain_record(false);
    const Json album = gain_record(false, false, /*album=*/true);
    // The record is taken by value: the change is made to a copy and the base stays whole for the
    // next case.
    const auto with = [](Json record, const std::string &name, const Json &value) {
        record[name] = value;
        return record;
    };
    // Changes one member inside the detail of the full, not silent record. That base is why
    // "estimated" set to true is a contradiction: the mode still says "full".
    const auto with_detail = [&](const std::string &name, const Json &value) {
        Json record = gain;
        record["detail"][name] = value;
        return record;
    };
    // Takes the member out altogether, which is another case than a member that is there with null
    // as its value; the table has both for the loudness.
    const auto without_detail = [&](const std::string &name) {
        Json record = gain;
        record["detail"].erase(name);
        return record;
    };
    // The changes are of several sorts: deep nesting, wrong types, members that a report sets
    // itself, figures out of range, and parts that contradict each other, such as a record of 48
    // bytes with a stamp of 49. nested(4) makes five levels together with the record's own object.
    // The path with a NUL is given its length, 11, because it would otherwise end after "/m/a".
    const std::vector<Case> cases = {
        {"a detail nesting 100000 arrays", gain, nested(100000)},
        {"a loudness record with a deep member", loudness_record(), nested(100000)},
        {"a detail of five levels", gain, nested(4)},
        {"an empty detail", with(gain, "detail", Json::object()), ""},
        {"a detail that is an array", with(gain, "detail", Json::array()), ""},
        {"estimated that is a text", with_detail("estimated", "yes"), ""},
        {"tags that are a number", with_detail("tags", 5), ""},
        {"the tags of the run that made it", with_detail("tags", "written"), ""},
        {"a detail naming another file", with_detail("file", "/etc/passwd"), ""},
        {"a detail setting the status", with_detail("status", "ok"), ""},
        {"a detail with an error", with_detail("error", "forged"), ""},
        {"a gain worked out for some target", with_detail("gain_db", -8.5), ""},
        {"album figures of a song measured alone", with(album, "mode", "full"), ""},
        {"an album of no songs", with(album, "detail", with(album["detail"], "album_songs", 0)),
         ""},
        {"a missing loudness", without_detail("loudness_lufs"), ""},
        {"a missing codec", without_detail("codec"), ""},
        {"a missing stated interval", without_detail("loudness_error_lu"), ""},
        {"a loudness out of range", with_detail("loudness_lufs", 1e300), ""},
        {"a loudness below the gate", with_detail("loudness_lufs", -71.0), ""},
        {"a negative peak", with_detail("true_peak", -1.0), ""},
        {"a sample rate of 0", with_detail("sample_rate", 0), ""},
        {"channels past an int", with_detail("channels", 1LL << 40), ""},
        {"channels that are not whole", with_detail("channels", 1.5), ""},
        {"a codec that is a number", with_detail("codec", 7), ""},
        {"a full record that says it estimates", with_detail("estimated", true), ""},
        {"an interval of a song measured whole", with_detail("loudness_error_lu", 0.5), ""},
        {"a stamp of another size", with_detail("size", kItem.size + 1), ""},
        {"a stamp with a negative inode", with_detail("inode", -1), ""},
        {"a removal kept as a measurement", with_detail("kind", "removed"), ""},
        {"a loudness of a song without a figure", with(gain, "status", "no-figure"), ""},
        {"a song with a figure without a loudness", with_detail("loudness_lufs", nullptr), ""},
        {"a figure in a gain record", with(gain, "loudness", 0), ""},
        {"a gain format no walk gives", with(gain, "format", "exe"), ""},
        {"a forged reason for a gain", with(gain, "reason", "forged"), ""},
        {"a loudness reason no library gives",
         with(with(with(loudness_record(), "loudness", 0), "status", "no-figure"), "reason",
              "forged"),
         ""},
        {"a path with a NUL", with(loudness_record(), "file", std::string("/m/a\0b.flac", 11)), ""},
        {"an error record", with(loudness_record(), "status", "error"), ""},
    };
    for (const Case &c : cases) {
        std::string line = json_text(c.record);
        if (!c.raw.empty()) {
            // The deep text stands in place of the detail, or is added as a member of its own.
            const size_t at = line.find(R"("detail":)");
            // With a detail, the text from it to the end is cut off and the object closed again.
            // Without one, the last "}" makes room for a new member: {"a":1} with "[[]]" becomes
            // {"a":1,"deep":[[]]}.
            line = at != std::string::npos
                       ? line.substr(0, at) + R"("detail":)" + c.raw + "}"
                       : line.substr(0, line.size() - 1) + R"(,"deep":)" + c.raw + "}";
        }
        // A refusal is an empty optional. A parser that ran out of stack on the deep texts would
        // end the whole test program instead of failing one case.
        EXPECT_FALSE(parse_cache_line(line)) << c.what;
    }
}

TEST(HostileCacheRecord, WhatTheCommandsWriteIsKeptAndReported) {
    // One loudness record, then gain records of the four modes and of a silent song. These are the
    // counterpart of the refusals above: a check made too strict fails here.
    for (const Json &record :
         {loudness_record(), gain_record(false), gain_record(true),
          gain_record(false, /*silent=*/true), gain_record(false, false, /*album=*/true),
          gain_record(true, false, /*album=*/true)}) {
        const std::optional<CacheRecord> kept = parse_cache_line(json_text(record));
        ASSERT_TRUE(kept) << record;
        // The record's text goes along as the reason, so that a failed check inside the helper
        // tells which record it was about.
        write_every_report(kItem, kept->result, json_text(record));
    }
    // JSON has no number for minus infinity, so the status is what must still tell that this song
    // has no figure.
    const std::optional<CacheRecord> silent =
        parse_cache_line(json_text(gain_record(false, /*silent=*/true)));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->result.status, ScanStatus::kNoFigure);
}

}  // namespace
}  // namespace amplora::cli
