// How far back libebur128's true-peak interpolator looks and how far above its input an output
// can rise, measured from the linked library at a sample rate. Knowing both lets a search for
// the true peak leave out audio that cannot hold it and still find the value a pass over every
// sample finds.
#ifndef AMPLORA_GAIN_MEASURE_INTERPOLATOR_REACH_H
#define AMPLORA_GAIN_MEASURE_INTERPOLATOR_REACH_H

#include <cstddef>

namespace amplora_gain {

struct InterpolatorReach {
    // False when the probe found no short memory: every sample must then be interpolated.
    bool bounded = false;
    // How many earlier frames of a channel an interpolated output still depends on.
    size_t memory_frames = 0;
    // No output of a channel exceeds gain x the largest |sample| of the frames it depends on.
    double gain = 1.0;
};

// The reach of the interpolator libebur128 uses at `sample_rate` (Hz), probed once per rate.
InterpolatorReach interpolator_reach(unsigned long sample_rate);

}  // namespace amplora_gain

#endif
