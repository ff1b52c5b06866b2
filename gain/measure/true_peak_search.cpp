/*
 * Cuts each stream into blocks of up to 512 frames and sends to libebur128 the ones whose bound
 * could beat the peak already known. add fills block_, and close_block raises the sample peak,
 * then skips the block or hands it to keep, which parks it in a pool slot or measures it when the
 * pool is full. finish closes the last block and measures the waiting ones from the highest bound
 * down. When the interpolator's reach is not bounded, the audio goes straight into state_ and the
 * peak is read at each stream's end.
 */
#include "true_peak_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amplora_gain {
namespace {

// Small enough that the blocks near a peak are few, long enough that a measured block's
// history and its two calls into libebur128 cost little beside it.
constexpr size_t kBlockFrames = 512;

// What the waiting blocks may take; when full, the most promising one is measured.
constexpr size_t kPoolBytes = size_t{4} << 20;
// A floor for formats with very large slots: it takes over once a slot exceeds 262144 bytes, a
// sixteenth of the pool.
constexpr size_t kFewestSlots = 16;

double largest_magnitude(const float *samples, size_t count) {
    float largest = 0.0F;
    for (size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(samples[i]));
    return largest;
}

// Zero channels must give null here, since the constructor divides by the slot size and a slot
// would then hold no samples.
LoudnessStatePtr peak_state(unsigned long sample_rate, unsigned channels) {
    if (channels == 0) return nullptr;
    return LoudnessStatePtr(ebur128_init(channels, sample_rate, EBUR128_MODE_TRUE_PEAK));
}

}  // namespace

// The initializers read members set before them, so the declaration order reach_, channels_,
// history_, slot_samples_ has to stay.
TruePeakSearch::TruePeakSearch(unsigned long sample_rate, unsigned channels)
    : reach_(interpolator_reach(sample_rate)), sample_rate_(sample_rate), channels_(channels),
      history_(reach_.bounded ? reach_.memory_frames : 0),
      slot_samples_((history_ + kBlockFrames) * channels),
      state_(peak_state(sample_rate, channels)) {
    if (!state_ || !reach_.bounded) return;
    // The first stream begins after silence: its history is zeros.
    block_.assign(slot_samples_, 0.0F);
    // With two channels and a history of 128 frames, a slot is 640 x 2 floats or 5120 bytes, which
    // gives 819 slots.
    const size_t slots = std::max(kFewestSlots, kPoolBytes / (slot_samples_ * sizeof(float)));
    // The pool is left uninitialized: keep writes a slot before measure reads it.
    pool_ = std::make_unique_for_overwrite<float[]>(slots * slot_samples_);
    free_slots_.reserve(slots);
    for (size_t slot = slots; slot-- > 0;) free_slots_.push_back(slot);
    candidates_.reserve(slots);
}

// Has no result to return, so a failure is remembered in failed_ and makes the next add or finish
// return false.
void TruePeakSearch::begin_stream() {
    if (!ok()) return;
    if (!reach_.bounded) {
        // Without a known memory only a fresh state starts a stream after silence.
        if (!collect_whole_stream()) failed_ = true;
        state_ = peak_state(sample_rate_, static_cast<unsigned>(channels_));
        if (!state_) failed_ = true;
        return;
    }
    // The old stream's last, often partial, block must be closed before its history is overwritten
    // with silence.
    if (!close_block()) failed_ = true;
    std::fill(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(history_ * channels_),
              0.0F);
}

bool TruePeakSearch::add(const float *samples, size_t frames) {
    if (!ok() || failed_) return false;
    if (!reach_.bounded) {
        sample_peak_ = std::max(sample_peak_, largest_magnitude(samples, frames * channels_));
        return ebur128_add_frames_float(state_.get(), samples, frames) == EBUR128_SUCCESS;
    }
    while (frames > 0) {
        const size_t taken = std::min(frames, kBlockFrames - filled_);
        std::memcpy(block_.data() + (history_ + filled_) * channels_, samples,
                    taken * channels_ * sizeof(float));
        filled_ += taken;
        samples += taken * channels_;
        frames -= taken;
        if (filled_ == kBlockFrames && !close_block()) return false;
    }
    return true;
}

bool TruePeakSearch::finish(double &true_peak) {
    if (!ok() || failed_) return false;
    if (!reach_.bounded) {
        if (!collect_whole_stream()) return false;
    } else {
        if (!close_block()) return false;
        // The loudest bounds come first because each peak found can rule out the candidates after
        // it.
        std::sort(candidates_.begin(), candidates_.end(),
                  [](const Candidate &a, const Candidate &b) { return a.bound > b.bound; });
        for (const Candidate &candidate : candidates_) {
            if (may_hold_peak(candidate.bound) &&
                !measure(slot_frames(candidate.slot), candidate.frames)) {
                return false;
            }
        }
        candidates_.clear();
    }
    true_peak = known_peak();
    return true;
}

bool TruePeakSearch::close_block() {
    if (filled_ == 0) return true;
    const double own_peak =
        largest_magnitude(block_.data() + history_ * channels_, filled_ * channels_);
    sample_peak_ = std::max(sample_peak_, own_peak);
    // The history counts too: a loud frame just before the block still shapes the block's first
    // outputs. With a gain of 2 and a known peak of 0.9, a bound of 0.45 is already ruled out.
    const double bound = std::max(own_peak, largest_magnitude(block_.data(), history_ * channels_));
    const bool kept = !may_hold_peak(bound) || keep(block_.data(), filled_, bound);
    // The next block's history: the last frames of this one with its own history.
    std::memmove(block_.data(), block_.data() + filled_ * channels_,
                 history_ * channels_ * sizeof(float));
    filled_ = 0;
    return kept;
}

// Each slot is either free or owned by one candidate, so an empty free list means that the pool
// has candidates to choose from.
bool TruePeakSearch::keep(const float *block, size_t frames, double bound) {
    if (free_slots_.empty()) {
        // The new block is at least as promising as the waiting ones, so it is measured in place
        // without being copied.
        if (most_promising()->bound <= bound) {
            if (!measure(block, frames)) return false;
            forget_ruled_out();
            return true;
        }
        if (!measure_most_promising()) return false;
        // The measurement may have raised the known peak above what this block can reach.
        if (!may_hold_peak(bound)) return true;
    }
    const size_t slot = free_slots_.back();
    free_slots_.pop_back();
    std::memcpy(slot_frames(slot), block, (history_ + frames) * channels_ * sizeof(float));
    candidates_.push_back(Candidate{slot, frames, bound});
    return true;
}

// Expects history_ frames followed directly by the block's own. Blocks arrive here out of song
// order, so the state's memory holds unrelated audio beforehand.
bool TruePeakSearch::measure(const float *block, size_t frames) {
    // The history call refills the interpolator's memory with the frames before the block; only
    // the block's own call is read.
    if (history_ > 0 &&
        ebur128_add_frames_float(state_.get(), block, history_) != EBUR128_SUCCESS) {
        return false;
    }
    if (ebur128_add_frames_float(state_.get(), block + history_ * channels_, frames) !=
        EBUR128_SUCCESS) {
        return false;
    }
    for (unsigned channel = 0; channel < channels_; ++channel) {
        double peak = 0.0;
        if (ebur128_prev_true_peak(state_.get(), channel, &peak) != EBUR128_SUCCESS) return false;
        found_ = std::max(found_, peak);
    }
    return true;
}

std::vector<TruePeakSearch::Candidate>::iterator TruePeakSearch::most_promising() {
    return std::max_element(
        candidates_.begin(), candidates_.end(),
        [](const Candidate &a, const Candidate &b) { return a.bound < b.bound; });
}

bool TruePeakSearch::measure_most_promising() {
    const auto best = most_promising();
    const Candidate chosen = *best;
    *best = candidates_.back();
    candidates_.pop_back();
    // The slot is still read after it is freed, which holds because keep alone writes slots and it
    // does so after this returns.
    free_slots_.push_back(chosen.slot);
    if (!measure(slot_frames(chosen.slot), chosen.frames)) return false;
    forget_ruled_out();
    return true;
}

void TruePeakSearch::forget_ruled_out() {
    for (size_t k = 0; k < candidates_.size();) {
        if (may_hold_peak(candidates_[k].bound)) {
            ++k;
            continue;
        }
        free_slots_.push_back(candidates_[k].slot);
        // The last candidate moves into the gap, so k stays put to test it as well.
        candidates_[k] = candidates_.back();
        candidates_.pop_back();
    }
}

// Reads the peak over everything the state was fed, unlike measure, which reads the latest call's.
bool TruePeakSearch::collect_whole_stream() {
    for (unsigned channel = 0; channel < channels_; ++channel) {
        double peak = 0.0;
        if (ebur128_true_peak(state_.get(), channel, &peak) != EBUR128_SUCCESS) return false;
        found_ = std::max(found_, peak);
    }
    return true;
}

}  // namespace amplora_gain
