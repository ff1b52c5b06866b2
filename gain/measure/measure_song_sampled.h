// The sampled measurement with a plan of the caller's: for the bench that chooses the default.
#ifndef AMPLORA_GAIN_MEASURE_MEASURE_SONG_SAMPLED_H
#define AMPLORA_GAIN_MEASURE_MEASURE_SONG_SAMPLED_H

#include <memory>
#include <string>

#include "sampling_plan.h"
#include "song_meter.h"

namespace amplora::gain {

// measure_song(path, MeasureMode::kSampled, limits), reading the windows `plan` places.
std::unique_ptr<MeasuredSong> measure_song_sampled(const std::string &path,
                                                   const SamplingPlan &plan,
                                                   const SampledLimits &limits = {});

}  // namespace amplora::gain

#endif
