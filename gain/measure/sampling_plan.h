// Where the sampled mode (--fast) reads a song: windows of W seconds in equal parts of the song
// (strata), each read after a pre-roll that warms the decoder and is not measured. Every part
// starts with the same number of windows; more go where the windows disagree most, until the
// loudness is known to the error asked for or the budget is spent (song_meter.cpp).
#ifndef AMPLORA_GAIN_MEASURE_SAMPLING_PLAN_H
#define AMPLORA_GAIN_MEASURE_SAMPLING_PLAN_H

#include <cstddef>

namespace amplora::gain {

struct SamplingPlan {
    int parts;             // most parts a song is cut into
    int windows_per_part;  // read in each part before the first estimate
    double window_s;       // W
    double preroll_s;      // decoded and dropped before each window
};

// Two windows in each part, so that every part shows its own spread. Many short windows (two
// overlapping 400 ms gating blocks each) follow a song's sections more closely than a few long
// ones for the same decoding time, and 0.1 s of pre-roll covers an MP3 frame's bit reservoir and
// overlap and Opus's 80 ms. As many parts as the first share affords, so that a long song's
// parts stay short beside its slow changes of level (a part then holds little of them), up to
// 256 (ten minutes of windows).
inline constexpr SamplingPlan kDefaultSamplingPlan{256, 2, 0.5, 0.1};
// Fewer parts than this give too few degrees of freedom to state an interval.
inline constexpr int kFewestParts = 8;

// The parts a song of `duration_s` is cut into, so that its first windows read at most
// `share` of it: 0 when even kFewestParts would read more (or the length is not known), and
// the song is measured whole.
int parts_for(double duration_s, double share, const SamplingPlan &plan);

// The start (seconds from the song's start) of the `index`-th window read in `part` of
// `parts`. Each index lands at another offset within the part, moving by the golden ratio, as
// does the first offset from one part to the next: windows at one fixed offset would all fall
// on the same beat of a song whose sections repeat at a multiple of their spacing (a verse and
// chorus every 30 s, windows every 15 s), and measure only its verses.
double window_start(double duration_s, int parts, int part, int index, const SamplingPlan &plan);

// The loudness range gates 3 s short-term loudness: windows shorter than that cannot give it.
inline bool plan_measures_range(const SamplingPlan &plan) { return plan.window_s >= 3.0; }

}  // namespace amplora::gain

#endif
