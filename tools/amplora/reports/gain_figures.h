// The figures of `amplora gain`: the result a worker makes of a song's measurement, and the
// record each report format writes of it, with the gains of the run's policy.
#ifndef AMPLORA_TOOLS_GAIN_FIGURES_H
#define AMPLORA_TOOLS_GAIN_FIGURES_H

#include <optional>
#include <string>

#include "gain_policy.h"
#include "gain_tags.h"
#include "gain_types.h"
#include "library_walk.h"
#include "report_writer.h"
#include "scan_result.h"

namespace amplora::cli {

using amplora::gain::GainPolicy;
using amplora::gain::policy_gain;
using amplora::gain::PolicyGain;

// The result of one song: status ok with its measurement, no-figure for a song too quiet or
// too short to have a loudness, error with its reason. `album` is the album's measurement in
// album mode; `tags` what the tag writer did, when tags were asked for.
ScanResult gain_result(const amplora::gain::SongMeasurement &song,
                       const std::optional<amplora::gain::AlbumLoudness> &album,
                       const amplora::gain::TagReport *tags);

// The result of a song's measurement as another run left it (the cache's), with what the tag
// writer did now (null when no tags were asked for).
ScanResult gain_result(amplora::gain::GainResult measured, const amplora::gain::TagReport *tags);

// The result of removing a song's gain tags: `probe` says what its container holds, `tags` what
// the writer did (null when the song could not be probed). A song whose gains could not be
// removed is an error, as one that could not be tagged is.
ScanResult gain_removal_result(const amplora::gain::SongMeasurement &probe,
                               const amplora::gain::TagReport *tags);

// A song skipped because its tags hold a full set of gains already (`probe` what its container
// holds): no figures, its tags "skipped (tagged)".
ScanResult gain_skipped_result(const amplora::gain::SongMeasurement &probe);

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

// The gain report's records, for ReportWriter.
class GainRecordLayout final : public RecordLayout {
public:
    explicit GainRecordLayout(const GainPolicy &policy) : policy_(policy) {}
    std::span<const char *const> columns() const override;
    Json json_record(const ScanItem &item, const ScanResult &result) const override;
    std::string plain_line(const ScanItem &item, const ScanResult &result) const override {
        return gain_plain_line(item, result, policy_);
    }

private:
    GainPolicy policy_;
};

}  // namespace amplora::cli

#endif
