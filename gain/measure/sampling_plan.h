// Where the sampled mode (--fast) reads a song: K windows of W seconds, one in each K-th of the
// song, each read after a pre-roll that warms the decoder and is not measured.
#ifndef AMPLORA_GAIN_MEASURE_SAMPLING_PLAN_H
#define AMPLORA_GAIN_MEASURE_SAMPLING_PLAN_H

#include <vector>

namespace amplora_gain {

struct SamplingPlan {
    int windows;       // K
    double window_s;   // W
    double preroll_s;  // decoded and dropped before each window
};

// Chosen with bench/gain_fast_accuracy: many short windows (two overlapping 400 ms gating blocks
// each) follow a song's sections more closely than a few long ones for the same decoding time,
// and 0.1 s of pre-roll covers an MP3 frame's bit reservoir and overlap and Opus's 80 ms.
inline constexpr SamplingPlan kDefaultSamplingPlan{64, 0.5, 0.1};

// The start of each window, in seconds from the song's start, in increasing order. Empty when
// sampling would read more than half of a song of `duration_s` seconds (or the length is not
// known): such a song is measured whole.
std::vector<double> window_starts(double duration_s, const SamplingPlan &plan);

// The loudness range gates 3 s short-term loudness: windows shorter than that cannot give it.
inline bool plan_measures_range(const SamplingPlan &plan) { return plan.window_s >= 3.0; }

}  // namespace amplora_gain

#endif
