/*
 * Keeps a small ring of delivered AAC frames in each record and lists the live records in one
 * shared registry. A search compares frame bytes to find its place in a ring, then copies out the
 * frames before it. One mutex guards the list and the rings alike: delivery, restart and
 * aac_frames_before take it, so no frame is overwritten while it is being compared or copied.
 */
#include "aac_recent_frames.h"

#include <algorithm>
#include <mutex>

namespace amplora::codec {
namespace {

constexpr size_t kLargestAdtsFrame = 8191;  // 13-bit frame length

std::mutex registry_mutex;
std::vector<const RecentAacFrames *> &registry() {
    static std::vector<const RecentAacFrames *> live;
    return live;
}

bool same(const std::vector<uint8_t> &kept, std::span<const uint8_t> frame) {
    return std::equal(kept.begin(), kept.end(), frame.begin(), frame.end());
}

}  // namespace

RecentAacFrames::RecentAacFrames() {
    for (std::vector<uint8_t> &frame : frames_) frame.reserve(kLargestAdtsFrame);
    const std::lock_guard lock(registry_mutex);
    registry().push_back(this);
}

// The ring is freed after this body, when no search can reach the record any more.
RecentAacFrames::~RecentAacFrames() {
    const std::lock_guard lock(registry_mutex);
    std::erase(registry(), this);
}

void RecentAacFrames::delivered(std::span<const uint8_t> frame) {
    const std::lock_guard lock(registry_mutex);
    frames_[count_ % kKept].assign(frame.begin(), frame.end());
    ++count_;
}

void RecentAacFrames::restart() {
    const std::lock_guard lock(registry_mutex);
    // The old bytes stay in their slots, but a count of 0 puts them out of a search's reach.
    count_ = 0;
}

size_t RecentAacFrames::frames_before(std::span<const uint8_t> history,
                                      std::span<const uint8_t> next,
                                      std::span<std::vector<uint8_t>> earlier) const {
    // With count_ 6, frames 2 to 5 are held, in slots 2, 3, 0 and 1.
    const size_t held = std::min(count_, kKept);
    const auto at = [this](size_t n) -> const std::vector<uint8_t> & { return frames_[n % kKept]; };
    // The newest kept frame equal to `history` that `next` follows; failing that, the newest
    // equal to it (frames of silence may be alike: the pair places it).
    const size_t oldest = count_ - held;
    // count_ itself means no match yet.
    size_t match = count_;
    for (size_t n = count_; n-- > oldest && match == count_;)
        if (n + 1 < count_ && same(at(n), history) && same(at(n + 1), next)) match = n;
    for (size_t n = count_; n-- > oldest && match == count_;)
        if (same(at(n), history)) match = n;
    if (match == count_) return 0;
    // If frame 4 of those matches and there is room for two, 2 and 3 are copied; a match on the
    // oldest gives 0.
    const size_t found = std::min(match - oldest, earlier.size());
    for (size_t i = 0; i < found; ++i) {
        const std::vector<uint8_t> &frame = at(match - found + i);
        earlier[i].assign(frame.begin(), frame.end());
    }
    return found;
}

size_t aac_frames_before(std::span<const uint8_t> history, std::span<const uint8_t> next,
                         std::span<std::vector<uint8_t>> earlier) {
    const std::lock_guard lock(registry_mutex);
    for (const RecentAacFrames *recent : registry()) {
        const size_t found = recent->frames_before(history, next, earlier);
        if (found > 0) return found;
    }
    return 0;
}

}  // namespace amplora::codec
