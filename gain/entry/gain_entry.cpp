#include "gain_entry.h"

extern "C" __attribute__((visibility("default"))) const amplora::gain::GainEntry *
amplora_gain_entry() {
    // One member a line, in the table's order (clang-format would pack them in columns).
    // clang-format off
    static const amplora::gain::GainEntry entry = {
        amplora::gain::kGainEntryVersion,
        amplora::gain::measure_song,
        amplora::gain::measure_album,
        amplora::gain::write_gain_tags,
        amplora::gain::measure_loudness_curve,
        amplora::gain::probe_song,
        amplora::gain::remove_gain_tags,
        amplora::gain::check_gain_tags,
    };
    // clang-format on
    return &entry;
}
