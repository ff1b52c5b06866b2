// The frame starts that a FLAC frame search has found and not yet ruled out, and where each
// one's frame ends. A frame ends where its CRC-16 closes: at the sync code of the header of the
// frame that follows it (the confirmed end) or, failing that, at the first sync code where the
// CRC closes (Crc16Keys tells both from one key per position).
//
// Every sync code is matched against the starts through two hash tables, one keyed by the CRC
// key alone and one by the key and the header the following frame has, so that a run of false
// headers costs a constant per sync code instead of a CRC run from every start.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_FLAC_FRAME_ENDS_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_FLAC_FRAME_ENDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amplora::codec {

class FrameEnds {
public:
    // What a sync code is when no frame header parses there.
    static constexpr int64_t kNoHeader = -1;

    struct Start {
        int64_t pos_bytes = 0;
        int64_t earliest_end_bytes = 0;  // past the header and at least one byte of subframe
        int64_t latest_end_bytes = 0;    // the largest frame the stream can have
        uint16_t key = 0;                // Crc16Keys' key of pos_bytes
        int64_t follower_tag = 0;        // the tag of the header that follows this frame's
        int64_t confirmed_end_bytes = -1;
        int64_t first_zero_end_bytes = -1;
    };

    FrameEnds();

    // Forgets every start (the tables keep their memory).
    void clear();
    // A new start, after every start added before; its index is size() - 1.
    void add(const Start &start);
    // Forgets the first `count` starts; the others move to the front, in order.
    void drop_first(size_t count);
    // A sync code at pos_bytes with its key, and the tag of the header there (or kNoHeader):
    // records it as an end of every start it closes.
    void end_at(int64_t pos_bytes, uint16_t key, int64_t tag);

    size_t size() const { return starts_.size(); }
    const Start &operator[](size_t index) const { return starts_[index]; }

private:
    struct Links {
        int next_by_key = -1;
        int next_by_follower = -1;
    };
    enum class Table { kByKey, kByFollower };

    void link(size_t index);
    void unlink_all();
    static size_t key_bucket(uint16_t key);
    static size_t follower_bucket(uint16_t key, int64_t tag);
    // Walks one bucket; `ends` says whether the sync code ends a start (and records it). Starts
    // that are ended or that the sync code lies beyond leave the bucket.
    template <typename Ends> void walk(int *head, Table table, int64_t pos_bytes, Ends &&ends);

    std::vector<Start> starts_;
    std::vector<Links> links_;
    std::vector<int> by_key_;  // bucket heads: indexes into starts_, -1 for none
    std::vector<int> by_follower_;
};

}  // namespace amplora::codec

#endif
