// libebur128 states for one song's audio, and the figures of several states measured together.
#ifndef AMPLORA_GAIN_MEASURE_LOUDNESS_STATES_H
#define AMPLORA_GAIN_MEASURE_LOUDNESS_STATES_H

#include <vector>

#include "ffmpeg_objects.h"
#include "gain_types.h"

namespace amplora_gain {

// A state that gates integrated loudness, measures loudness range and keeps the sample peak
// of interleaved audio at `sample_rate` with `layout`'s channels, each weighted as
// loudness_channel_types says; the range only when `measures_range`. Null when libebur128
// refuses the rate or channel count.
LoudnessStatePtr make_loudness_state(int sample_rate, const AVChannelLayout &layout,
                                     bool measures_range);

// Lets a state that takes no more audio give up its buffer of recent audio (hundreds of
// kilobytes), keeping what the figures read: its gating blocks and sample peaks. False when
// libebur128 runs out of memory: the state must then be dropped.
bool release_audio_buffer(ebur128_state *state);

// Integrated loudness and range over the 400 ms and 3 s blocks of all `states` together, and
// the largest sample peak of any channel of any of them (the true peak is a TruePeakSearch's).
// The range is NaN when a state was made without it. False when libebur128 fails.
bool combined_loudness(const std::vector<ebur128_state *> &states, Loudness &out);

}  // namespace amplora_gain

#endif
