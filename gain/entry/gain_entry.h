// The one entry point of libamplora_gain.so: a table of the measurement and tag functions. The
// tool opens the library beside itself when `gain` runs and takes the table by this name; the
// version says the table's shape, and a library of another shape is refused.
//
// C++ types (std::string, std::vector, std::unique_ptr) cross this table although it is found by
// a C name: the library and the tool are built together from these headers, by one compiler,
// and the library is opened into the tool's own link namespace (LM_ID_BASE), so both share one
// libstdc++ and one heap; the version refuses a library built from other headers. A table
// meant for libraries built apart would need C types instead.
#ifndef AMPLORA_GAIN_ENTRY_GAIN_ENTRY_H
#define AMPLORA_GAIN_ENTRY_GAIN_ENTRY_H

#include <memory>
#include <string>
#include <vector>

#include "gain_tags.h"
#include "gain_types.h"
#include "loudness_curve.h"
#include "song_meter.h"
#include "song_probe.h"

namespace amplora::gain {

inline constexpr int kGainEntryVersion = 4;

struct GainEntry {
    int version;
    // The sampled mode aims for `limits`; the full mode passes them by.
    std::unique_ptr<MeasuredSong> (*measure_song)(const std::string &path, MeasureMode mode,
                                                  const SampledLimits &limits);
    SongMeasurement (*measure_album)(const std::vector<const MeasuredSong *> &songs);
    TagReport (*write_gain_tags)(const std::string &path, const std::string &codec,
                                 const GainValues &values, const TagOptions &options);
    // The song's loudness over time, for its picture.
    LoudnessCurve (*measure_loudness_curve)(const std::string &path);
    // A song's audio format and identity without a measurement, and the removal of its gains.
    SongMeasurement (*probe_song)(const std::string &path);
    TagReport (*remove_gain_tags)(const std::string &path, const std::string &codec,
                                  const TagOptions &options);
    // Whether a song already holds a full set of gain tags for the mode, and nothing stale.
    GainTagCheck (*check_gain_tags)(const std::string &path, const std::string &codec, bool album);
};

}  // namespace amplora::gain

#define AMPLORA_GAIN_ENTRY_SYMBOL "amplora_gain_entry"
extern "C" const amplora::gain::GainEntry *amplora_gain_entry();

#endif
