#include "sampling_plan.h"

#include <cstddef>

namespace amplora_gain {

std::vector<double> window_starts(double duration_s, const SamplingPlan &plan) {
    std::vector<double> starts;
    if (plan.windows <= 0 || plan.window_s <= 0.0 || !(duration_s > 0.0)) return starts;
    const double read_s = plan.windows * (plan.window_s + plan.preroll_s);
    // Reading more than half a song by seeking costs about what reading all of it does.
    if (2.0 * read_s > duration_s) return starts;
    // One window with its pre-roll inside each K-th of the song, at an offset that moves from
    // one K-th to the next by the golden ratio: windows at one fixed offset would all fall on the
    // same beat of a song whose sections repeat at a multiple of their spacing (a verse and
    // chorus every 30 s, windows every 15 s), and measure only its verses.
    constexpr double kGoldenFraction = 0.6180339887498949;
    const double spacing = duration_s / plan.windows;
    const double room = spacing - plan.window_s - plan.preroll_s;
    starts.reserve(static_cast<size_t>(plan.windows));
    double offset = 0.5;
    for (int k = 0; k < plan.windows; ++k) {
        starts.push_back(k * spacing + plan.preroll_s + offset * room);
        offset += kGoldenFraction;
        if (offset >= 1.0) offset -= 1.0;
    }
    return starts;
}

}  // namespace amplora_gain
