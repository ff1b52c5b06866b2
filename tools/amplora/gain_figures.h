// The figures of `amplora gain`: what a worker makes of a song's measurement (the detail of its
// result, a JSON object), and how each report format writes them.
#ifndef AMPLORA_TOOLS_GAIN_FIGURES_H
#define AMPLORA_TOOLS_GAIN_FIGURES_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gain_tags.h"
#include "gain_types.h"
#include "library_walk.h"
#include "scan_result.h"

namespace amplora_cli {

// The result of one song: status ok with its figures, no-figure for a song too quiet to have a
// loudness (silence), error with its reason. `album` is the album's measurement in album mode;
// `tags` what the tag writer did, when tags were asked for.
ScanResult gain_result(const amplora_gain::SongMeasurement &song,
                       const std::optional<amplora_gain::SongMeasurement> &album,
                       double target_lufs, const amplora_gain::TagReport *tags);

// The report's columns, in the order of the CSV header; the JSON record has the same names.
extern const char *const kGainColumns[];
extern const size_t kGainColumnCount;

// One record of a song in each format (without the line feed).
nlohmann::json gain_json_record(const ScanItem &item, const ScanResult &result);
std::string gain_csv_row(const ScanItem &item, const ScanResult &result);
std::string gain_plain_line(const ScanItem &item, const ScanResult &result);

}  // namespace amplora_cli

#endif
