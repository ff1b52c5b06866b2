#include "demux_adts_held_bytes.h"

#include <algorithm>

namespace amplora::codec {

void AdtsHeldBytes::reserve() {
    const int64_t size = reader_.size();
    held_.reserve(size > 0 ? std::min(static_cast<size_t>(size), kMostHeld) : 0);
}

Status AdtsHeldBytes::view(int64_t pos, size_t count, const uint8_t **data, size_t *available) {
    if (pos < 0) return Status::kInvalidArgument;
    const auto held = static_cast<int64_t>(held_.size());
    if (pos + static_cast<int64_t>(count) <= held || (whole_ && pos <= held)) {
        *data = held_.data() + pos;
        *available = held_.size() - static_cast<size_t>(pos);
        return Status::kOk;
    }
    const Status status = reader_.view(pos, count, data, available);
    if (status != Status::kOk) return status;
    // Bytes that carry the held start on are kept, up to the most held.
    const int64_t end = pos + static_cast<int64_t>(*available);
    if (pos <= held && end > held && held_.size() < kMostHeld) {
        const size_t room = kMostHeld - held_.size();
        const size_t taken = std::min(static_cast<size_t>(end - held), room);
        const uint8_t *from = *data + (held - pos);
        held_.insert(held_.end(), from, from + taken);
        const bool at_the_end = *available < count || (size() >= 0 && end >= size());
        whole_ = at_the_end && taken == static_cast<size_t>(end - held);
    }
    return Status::kOk;
}

}  // namespace amplora::codec
