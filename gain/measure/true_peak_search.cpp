/*
 * Cuts the audio into blocks of 512 frames and interpolates those that could still raise the peak.
 * add fills block_, close_block bounds it and passes what remains to keep, which copies it into a
 * pool slot or, with the pool full, has a block measured at once. Both figures behind known_peak
 * only grow, so a block whose bound is at or below it can be dropped for good. finish closes the
 * partly filled block and settles those still waiting.
 */
#include "true_peak_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amplora::gain {
namespace {

// Small enough that the blocks near a peak are few, long enough that a measured block's
// history costs little beside it.
constexpr size_t kBlockFrames = 512;

// What the waiting blocks may take; when full, the most promising one is measured.
constexpr size_t kPoolBytes = size_t{4} << 20;
constexpr size_t kFewestSlots = 16;

// libebur128's limits on a state.
constexpr unsigned long kLowestRate = 16;
constexpr unsigned long kHighestRate = 2822400;
constexpr unsigned kMostChannels = 64;

// 0 for no samples, as for the history at rates without interpolation. A NaN sample is passed
// over: std::max keeps its first argument when the comparison fails.
double largest_magnitude(const float *samples, size_t count) {
    float largest = 0.0F;
    for (size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(samples[i]));
    return largest;
}

}  // namespace

TruePeakSearch::TruePeakSearch(unsigned long sample_rate, unsigned channels)
    : ok_(sample_rate >= kLowestRate && sample_rate <= kHighestRate && channels > 0 &&
          channels <= kMostChannels),
      interpolator_(sample_rate), channels_(channels), history_(interpolator_.memory_frames()),
      slot_samples_((history_ + kBlockFrames) * channels) {
    if (!ok_) return;
    // The first stream begins after silence: its history is zeros.
    block_.assign(slot_samples_, 0.0F);
    // Without interpolation may_hold_peak is false for any bound, so keep is never called and
    // needs no pool; the sample peak is the result.
    if (!interpolator_.interpolates()) return;
    const size_t slots = std::max(kFewestSlots, kPoolBytes / (slot_samples_ * sizeof(float)));
    pool_ = std::make_unique_for_overwrite<float[]>(slots * slot_samples_);
    free_slots_.reserve(slots);
    for (size_t slot = slots; slot-- > 0;) free_slots_.push_back(slot);
    candidates_.reserve(slots);
}

void TruePeakSearch::begin_stream() {
    if (!ok_) return;
    // Closed before the history is zeroed: the frames still in the block belong to the old stream,
    // and their outputs depend on its last frames.
    close_block();
    std::fill(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(history_ * channels_),
              0.0F);
}

bool TruePeakSearch::add(const float *samples, size_t frames) {
    if (!ok_) return false;
    while (frames > 0) {
        const size_t taken = std::min(frames, kBlockFrames - filled_);
        std::memcpy(block_.data() + (history_ + filled_) * channels_, samples,
                    taken * channels_ * sizeof(float));
        filled_ += taken;
        samples += taken * channels_;
        frames -= taken;
        if (filled_ == kBlockFrames) close_block();
    }
    return true;
}

bool TruePeakSearch::finish(double &true_peak) {
    if (!ok_) return false;
    close_block();
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate &a, const Candidate &b) { return a.bound > b.bound; });
    // Each bound is tested again, as every measurement may raise the known peak: with bounds 1.2,
    // 1.1 and 1.05, a first block that measures 1.15 rules out the other two.
    for (const Candidate &candidate : candidates_) {
        if (may_hold_peak(candidate.bound)) measure(slot_frames(candidate.slot), candidate.frames);
    }
    candidates_.clear();
    true_peak = known_peak();
    return true;
}

void TruePeakSearch::close_block() {
    if (filled_ == 0) return;
    ++blocks_;
    const double own_peak =
        largest_magnitude(block_.data() + history_ * channels_, filled_ * channels_);
    sample_peak_ = std::max(sample_peak_, own_peak);
    // The history counts too, since the block's first outputs also depend on it: a loud end of the
    // previous block can carry a peak into this one.
    const double coarse =
        interpolator_.gain() *
        std::max(own_peak, largest_magnitude(block_.data(), history_ * channels_));
    if (may_hold_peak(coarse)) {
        double bound = 0.0;
        for (size_t channel = 0; channel < channels_; ++channel) {
            bound = std::max(
                bound, interpolator_.bound(block_.data() + channel, filled_, channels_, scratch_));
        }
        if (may_hold_peak(bound)) keep(block_.data(), filled_, bound);
    }
    // The next block's history: the last frames of this one with its own history.
    std::memmove(block_.data(), block_.data() + filled_ * channels_,
                 history_ * channels_ * sizeof(float));
    filled_ = 0;
}

void TruePeakSearch::keep(const float *block, size_t frames, double bound) {
    if (free_slots_.empty()) {
        // The new block is at least as promising as any waiting one, so it is measured straight
        // from the caller's frames and needs no slot.
        if (most_promising()->bound <= bound) {
            measure(block, frames);
            forget_ruled_out();
            return;
        }
        measure_most_promising();
        if (!may_hold_peak(bound)) return;
    }
    const size_t slot = free_slots_.back();
    free_slots_.pop_back();
    std::memcpy(slot_frames(slot), block, (history_ + frames) * channels_ * sizeof(float));
    candidates_.push_back(Candidate{slot, frames, bound});
}

void TruePeakSearch::measure(const float *block, size_t frames) {
    ++blocks_interpolated_;
    for (size_t channel = 0; channel < channels_; ++channel) {
        found_ = std::max(found_, interpolator_.peak(block + channel, frames, channels_, scratch_));
    }
}

std::vector<TruePeakSearch::Candidate>::iterator TruePeakSearch::most_promising() {
    return std::max_element(
        candidates_.begin(), candidates_.end(),
        [](const Candidate &a, const Candidate &b) { return a.bound < b.bound; });
}

void TruePeakSearch::measure_most_promising() {
    const auto best = most_promising();
    const Candidate chosen = *best;
    *best = candidates_.back();
    candidates_.pop_back();
    // The slot is returned before its frames are read: only keep writes to slots, and it does so
    // after this call.
    free_slots_.push_back(chosen.slot);
    measure(slot_frames(chosen.slot), chosen.frames);
    forget_ruled_out();
}

void TruePeakSearch::forget_ruled_out() {
    // A dropped candidate is replaced by the last one, which is still untested, so k stays put.
    for (size_t k = 0; k < candidates_.size();) {
        if (may_hold_peak(candidates_[k].bound)) {
            ++k;
            continue;
        }
        free_slots_.push_back(candidates_[k].slot);
        candidates_[k] = candidates_.back();
        candidates_.pop_back();
    }
}

}  // namespace amplora::gain
