/*
 * Turns a time into a byte offset by interpolating in a sorted list of known (byte, seconds)
 * points. The constructor puts the stream's two ends in the list and learn() inserts only between
 * them, so both stay first and last. estimate() relies on that order and on those ends.
 */
#include "byte_seek_map.h"

#include <algorithm>
#include <cmath>

namespace amplora::gain {
namespace {

// A song's windows and the probes that place them: enough for any song, and bounded.
constexpr size_t kMostLandings = 1024;

}  // namespace

ByteSeekMap::ByteSeekMap(int64_t first_byte, int64_t end_byte, double duration_s) {
    landings_.reserve(kMostLandings);
    landings_.push_back({first_byte, 0.0});
    landings_.push_back({std::max(first_byte + 1, end_byte), std::max(duration_s, 0.0)});
}

int64_t ByteSeekMap::estimate(double seconds, bool halfway) const {
    // The last landing at or before the time, and the one after it.
    const auto after = std::upper_bound(
        landings_.begin() + 1, landings_.end() - 1, seconds,
        [](double time, const Landing &landing) { return time < landing.seconds; });
    // The search left out both end landings, so `after` and the one before it exist even for a
    // time below zero or past the duration.
    const Landing &low = *(after - 1);
    const Landing &high = *after;
    if (!(seconds > low.seconds) || !(high.seconds > low.seconds)) return low.byte;
    // From byte 1000 at 0 s to byte 9000 at 80 s, 20 s gives a share of 0.25 and byte 3000;
    // `halfway` gives 5000.
    const double share =
        halfway ? 0.5 : std::min(1.0, (seconds - low.seconds) / (high.seconds - low.seconds));
    return low.byte + static_cast<int64_t>(share * static_cast<double>(high.byte - low.byte));
}

void ByteSeekMap::learn(int64_t byte, double seconds) {
    if (!std::isfinite(seconds) || landings_.size() >= kMostLandings) return;
    const auto after =
        std::upper_bound(landings_.begin(), landings_.end(), byte,
                         [](int64_t at, const Landing &landing) { return at < landing.byte; });
    if (after == landings_.begin() || after == landings_.end()) return;
    const Landing &low = *(after - 1);
    // Equal times are accepted, equal bytes are not.
    if (low.byte == byte || seconds < low.seconds || seconds > after->seconds) return;
    landings_.insert(after, Landing{byte, seconds});
}

}  // namespace amplora::gain
