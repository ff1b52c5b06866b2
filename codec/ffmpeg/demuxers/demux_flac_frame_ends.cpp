/*
 * Finds where candidate frames end by matching each byte position offered to end_at against the
 * starts added before it. Every start is linked into two hash tables, one by key and one by key
 * and follower tag, whose buckets hold indices into starts_ chained through links_. The tables
 * work independently, so a start can get a first end from one and a confirmed end from the other.
 * Positions must be offered in ascending order, because a walk unlinks starts whose latest end has
 * passed.
 */
#include "demux_flac_frame_ends.h"

#include <cstddef>

namespace amplora::codec {
namespace {
constexpr int kBucketBits = 12;
constexpr size_t kBuckets = size_t{1} << kBucketBits;
}  // namespace

FrameEnds::FrameEnds() : by_key_(kBuckets, -1), by_follower_(kBuckets, -1) {}

// The top 12 bits of the 32-bit product pick the bucket: key 1 gives 0x9E3, or 2531.
size_t FrameEnds::key_bucket(uint16_t key) { return (key * 0x9E3779B1u) >> (32 - kBucketBits); }

size_t FrameEnds::follower_bucket(uint16_t key, int64_t tag) {
    const uint64_t mixed =
        ((static_cast<uint64_t>(key) << 48) ^ static_cast<uint64_t>(tag)) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(mixed >> (64 - kBucketBits));
}

void FrameEnds::clear() {
    // Must come before starts_ is emptied, since the used buckets are found from its entries.
    unlink_all();
    starts_.clear();
    links_.clear();
}

void FrameEnds::unlink_all() {
    // Only the buckets in use are reset, so that a search for one frame stays cheap.
    for (const Start &start : starts_) {
        by_key_[key_bucket(start.key)] = -1;
        by_follower_[follower_bucket(start.key, start.follower_tag)] = -1;
    }
}

void FrameEnds::add(const Start &start) {
    starts_.push_back(start);
    link(starts_.size() - 1);
}

void FrameEnds::drop_first(size_t count) {
    unlink_all();
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(count));
    // Erasing shifts the indices (after dropping two, start 5 is start 3), so every link is
    // rebuilt.
    links_.clear();
    // Starts already ended leave the buckets at the next walk through them.
    for (size_t i = 0; i < starts_.size(); ++i) link(i);
}

void FrameEnds::link(size_t index_in_starts) {
    const int index = static_cast<int>(index_in_starts);
    const Start &start = starts_[index_in_starts];
    int &by_key = by_key_[key_bucket(start.key)];
    int &by_follower = by_follower_[follower_bucket(start.key, start.follower_tag)];
    // Lands at this start's index only if starts are linked in index order; the old heads become
    // its successors.
    links_.push_back({by_key, by_follower});
    by_key = index;
    by_follower = index;
}

template <typename Ends>
void FrameEnds::walk(int *head, Table table, int64_t pos_bytes, Ends &&ends) {
    // Points at the slot that leads to the current entry, the bucket head or a predecessor's link,
    // so removal is one write: in 5, 3, 1, dropping 3 makes 5 lead to 1.
    int *link = head;
    while (*link >= 0) {
        const int index = *link;
        Links &links = links_[static_cast<size_t>(index)];
        int &next = table == Table::kByKey ? links.next_by_key : links.next_by_follower;
        Start &start = starts_[static_cast<size_t>(index)];
        if (pos_bytes > start.latest_end_bytes || ends(start)) {
            *link = next;  // it leaves the bucket
        } else {
            link = &next;
        }
    }
}

void FrameEnds::end_at(int64_t pos_bytes, uint16_t key, int64_t tag) {
    walk(&by_key_[key_bucket(key)], Table::kByKey, pos_bytes, [&](Start &start) {
        if (start.first_zero_end_bytes >= 0) return true;
        // Different keys can share a bucket, so the key is compared again; a start not yet long
        // enough stays linked for later positions.
        if (start.key != key || pos_bytes < start.earliest_end_bytes) return false;
        start.first_zero_end_bytes = pos_bytes;
        return true;
    });
    if (tag == kNoHeader) return;
    walk(&by_follower_[follower_bucket(key, tag)], Table::kByFollower, pos_bytes,
         [&](Start &start) {
             if (start.confirmed_end_bytes >= 0) return true;
             if (start.key != key || start.follower_tag != tag ||
                 pos_bytes < start.earliest_end_bytes)
                 return false;
             start.confirmed_end_bytes = pos_bytes;
             return true;
         });
}

}  // namespace amplora::codec
