#include "gain_entry.h"

extern "C" __attribute__((visibility("default"))) const amplora_gain::GainEntry *
amplora_gain_entry() {
    // One member a line, in the table's order (clang-format would pack them in columns).
    // clang-format off
    static const amplora_gain::GainEntry entry = {
        amplora_gain::kGainEntryVersion,
        amplora_gain::measure_song,
        amplora_gain::measure_album,
        amplora_gain::write_gain_tags,
        amplora_gain::measure_loudness_curve,
        amplora_gain::probe_song,
        amplora_gain::remove_gain_tags,
        amplora_gain::check_gain_tags,
    };
    // clang-format on
    return &entry;
}
