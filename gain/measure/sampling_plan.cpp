/*
 * Fits a number of equal parts to a time budget, then places each window inside its part.
 */
#include "sampling_plan.h"

#include <algorithm>
#include <cmath>

namespace amplora::gain {

int parts_for(double duration_s, double share, const SamplingPlan &plan) {
    if (plan.parts <= 0 || plan.windows_per_part <= 0 || plan.window_s <= 0.0 ||
        !(duration_s > 0.0) || !(share > 0.0)) {
        return 0;
    }
    const double window_cost_s = plan.windows_per_part * (plan.window_s + plan.preroll_s);
    // Prerolls count towards the budget; below the minimum the result is 0, not a smaller plan.
    const double affordable = std::floor(share * duration_s / window_cost_s);
    if (affordable < kFewestParts) return 0;
    return static_cast<int>(std::min<double>(affordable, plan.parts));
}

double window_start(double duration_s, int parts, int part, int index, const SamplingPlan &plan) {
    constexpr double kGoldenFraction = 0.6180339887498949;
    const double spacing = duration_s / parts;
    const double room = std::max(0.0, spacing - plan.window_s - plan.preroll_s);
    // Spreads the offsets over [0, 1): part + index of 0 gives 0.5, 1 gives about 0.118.
    double offset = 0.5 + kGoldenFraction * (part + index);
    offset -= std::floor(offset);
    return part * spacing + plan.preroll_s + offset * room;
}

}  // namespace amplora::gain
