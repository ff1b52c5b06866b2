// What a song's container says of its audio stream, and which file it is, without measuring
// it: what the tag writer needs to remove a song's gains.
#ifndef AMPLORA_GAIN_MEASURE_SONG_PROBE_H
#define AMPLORA_GAIN_MEASURE_SONG_PROBE_H

#include <string>

#include "gain_types.h"

namespace amplora::gain {

// ok with `format` and `identity` filled (no loudness), or !ok with the reason.
SongMeasurement probe_song(const std::string &path);

}  // namespace amplora::gain

#endif
