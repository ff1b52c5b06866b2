/*
 * Hands out one constant table, whose initialisers must keep the field order of GainEntry, version
 * first.
 */
#include "gain_entry.h"

extern "C" __attribute__((visibility("default"))) const amplora_gain::GainEntry *
amplora_gain_entry() {
    static const amplora_gain::GainEntry entry = {
        amplora_gain::kGainEntryVersion,
        amplora_gain::measure_song,
        amplora_gain::measure_album,
        amplora_gain::write_gain_tags,
    };
    return &entry;
}
