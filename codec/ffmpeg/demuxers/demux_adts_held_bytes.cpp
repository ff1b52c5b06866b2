#include "demux_adts_held_bytes.h"

#include <algorithm>

namespace amplora::codec {

Status AdtsHeldBytes::view(int64_t pos, size_t count, const uint8_t **data, size_t *available) {
    if (pos < 0) return Status::kInvalidArgument;
    const int64_t held_end = base_ + static_cast<int64_t>(held_.size());
    if (pos >= base_ &&
        (pos + static_cast<int64_t>(count) <= held_end || (whole_ && pos <= held_end))) {
        *data = held_.data() + (pos - base_);
        *available = static_cast<size_t>(held_end - pos);
        return Status::kOk;
    }
    const Status status = reader_.view(pos, count, data, available);
    if (status != Status::kOk) return status;
    hold(pos, count, *data, *available);
    return Status::kOk;
}

void AdtsHeldBytes::hold(int64_t pos, size_t count, const uint8_t *data, size_t available) {
    int64_t held_end = base_ + static_cast<int64_t>(held_.size());
    if (pos > held_end && available > 0) {
        // A jump forward (past a large tag): the stream, which the frame reads go back to,
        // starts here.
        held_.clear();
        base_ = pos;
        held_end = pos;
        whole_ = false;
    }
    const int64_t end = pos + static_cast<int64_t>(available);
    if (pos < base_ || pos > held_end || end <= held_end || held_.size() >= kMostHeld) return;
    const size_t taken = std::min(static_cast<size_t>(end - held_end), kMostHeld - held_.size());
    // Grown as the bytes come (a size the table reports may be a directory's), doubling, but
    // never past what the file can still give.
    const size_t wanted = held_.size() + taken;
    if (wanted > held_.capacity()) {
        size_t limit = kMostHeld;
        if (size() > base_) limit = std::min(limit, static_cast<size_t>(size() - base_));
        held_.reserve(std::max(wanted, std::min(2 * held_.capacity(), limit)));
    }
    const uint8_t *from = data + (held_end - pos);
    held_.insert(held_.end(), from, from + taken);
    const bool at_the_end = available < count || (size() >= 0 && end >= size());
    whole_ = at_the_end && held_end + static_cast<int64_t>(taken) == end;
}

}  // namespace amplora::codec
