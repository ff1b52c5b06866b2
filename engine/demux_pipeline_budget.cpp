/*
 * Turns a stream's format and length into the sample budget that bounds a pipeline's reading.
 */
#include "demux_pipeline_budget.h"

#include <algorithm>
#include <limits>

namespace amplora {

int64_t sample_budget(int channels, int hz, int64_t duration) {
    const int64_t seconds = duration / kTimeUnitsPerSecond;
    const int64_t samples_per_second = int64_t{channels} * hz;  // |product| <= 2^62: exact
    int64_t samples = 0;
    if (__builtin_mul_overflow(samples_per_second, seconds, &samples)) {
        // An overflowing product has no zero factor, so the signs alone tell which limit to take.
        const bool negative = (samples_per_second < 0) != (seconds < 0);
        samples =
            negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    // 44100 Hz stereo lasting 200.9 s gives 88200 * 200 / 2 = 8820000.
    return std::min(samples / 2, kMaxSampleBudget);
}

}  // namespace amplora
