// The sample budget of the demuxer-based pipelines: how much of a stream they sample.
#ifndef AMPLORA_DEMUX_PIPELINE_BUDGET_H
#define AMPLORA_DEMUX_PIPELINE_BUDGET_H

#include <cstdint>

namespace amplora {

// Demuxer durations count 100 ns units.
inline constexpr int64_t kTimeUnitsPerSecond = 10000000;

// The budget never exceeds a day of 8-channel 192 kHz audio: every real stream of up to 24
// hours gets its exact budget, while a header claiming an absurd length cannot keep the WMA
// pipeline (which passes over failing frames) reading for hours.
inline constexpr int64_t kMaxSampleBudget = int64_t{86400} * 8 * 192000 / 2;

// Samples, all channels together, in about the first half of the stream: channels × sample
// rate × whole seconds of `duration`, divided by 2 (fractions dropped). Formed in 64 bits, so
// that long streams do not wrap; a product beyond 64 bits saturates before the cap applies.
int64_t sample_budget(int channels, int hz, int64_t duration);

}  // namespace amplora

#endif
