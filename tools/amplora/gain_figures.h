// The figures of `amplora gain`: what a worker makes of a song's measurement (the detail of its
// result, a JSON object), and how each report format writes them.
#ifndef AMPLORA_TOOLS_GAIN_FIGURES_H
#define AMPLORA_TOOLS_GAIN_FIGURES_H

#include <optional>
#include <string>

#include "gain_tags.h"
#include "gain_types.h"
#include "library_walk.h"
#include "report_writer.h"
#include "scan_result.h"

namespace amplora_cli {

// What gains the reports and tags give: those that bring a song to the target, unless, with
// clipping protection, that would lift its true peak above the limit.
struct GainPolicy {
    // A target alone: no protection (the reports of a run that asked for none).
    GainPolicy(double target = amplora_gain::kReplayGainReferenceLufs) : target_lufs(target) {}
    double target_lufs;
    double max_peak_dbtp = -1.0;  // --max-peak
    bool clip_protect = false;    // -k, --clip-protect
};

struct PolicyGain {
    double gain_db = 0.0;         // the gain reports show and tags carry
    double unprotected_db = 0.0;  // target − loudness
    bool clips = false;           // the unprotected gain lifts the true peak above the limit
};

// `true_peak` is linear; a song without one (silence) never clips.
PolicyGain policy_gain(const GainPolicy &policy, double lufs, double true_peak);

// The result of one song: status ok with its figures, no-figure for a song too quiet to have a
// loudness (silence), error with its reason. `album` is the album's measurement in album mode;
// `tags` what the tag writer did, when tags were asked for.
ScanResult gain_result(const amplora_gain::SongMeasurement &song,
                       const std::optional<amplora_gain::SongMeasurement> &album,
                       const GainPolicy &policy, const amplora_gain::TagReport *tags);

// The result of removing a song's gain tags: `probe` says what its container holds, `tags` what
// the writer did (null when the song could not be probed). A song whose gains could not be
// removed is an error, as one that could not be tagged is.
ScanResult gain_removal_result(const amplora_gain::SongMeasurement &probe,
                               const amplora_gain::TagReport *tags);

// A song skipped because its tags hold a full set of gains already (`probe` what its container
// holds): no figures, its tags "skipped (tagged)".
ScanResult gain_skipped_result(const amplora_gain::SongMeasurement &probe);

// The report's columns, in the order of the CSV header; the JSON record has the same names.
extern const char *const kGainColumns[];
extern const size_t kGainColumnCount;

// One record of a song in each format (without the line feed). The gains are those of the
// policy, whatever target the result was measured with (a cached one may be another's), and a
// song whose unprotected gain would clip is marked `clips` (its gain before protection is
// `gain_unprotected_db` where protection lowered it; `album_clips` and
// `album_gain_unprotected_db` for the album).
Json gain_json_record(const ScanItem &item, const ScanResult &result, const GainPolicy &policy);
std::string gain_csv_row(const ScanItem &item, const ScanResult &result, const GainPolicy &policy);
std::string gain_plain_line(const ScanItem &item, const ScanResult &result,
                            const GainPolicy &policy);

}  // namespace amplora_cli

#endif
