// An owning handle for a libebur128 state, destroyed on every path out.
#ifndef AMPLORA_GAIN_MEASURE_LOUDNESS_STATE_PTR_H
#define AMPLORA_GAIN_MEASURE_LOUDNESS_STATE_PTR_H

#include <ebur128.h>

#include <memory>

namespace amplora::gain {

struct LoudnessStateDestroyer {
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};

using LoudnessStatePtr = std::unique_ptr<ebur128_state, LoudnessStateDestroyer>;

}  // namespace amplora::gain

#endif
