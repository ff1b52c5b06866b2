// The last frames each AAC demuxer of this library delivered, for the AAC decoder of the same
// analysis. A frame with band replication decodes to its own audio only after more than the one
// frame before it that the caller hands over: its QMF filter banks and envelope grid reach back
// into the output of the frame before, whose own core audio is exact only when that frame's
// predecessor was decoded too. The decoder finds those frames here, by the bytes of the frames
// it was handed; where no demuxer holds them, it decodes with what it has.
#ifndef AMPLORA_CODEC_FFMPEG_AAC_RECENT_FRAMES_H
#define AMPLORA_CODEC_FFMPEG_AAC_RECENT_FRAMES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace amplora::codec {

class RecentAacFrames {
public:
    static constexpr size_t kKept = 4;

    // Registers this record, so that decoders can find what it keeps, until it is destroyed.
    RecentAacFrames();
    ~RecentAacFrames();
    RecentAacFrames(const RecentAacFrames &) = delete;
    RecentAacFrames &operator=(const RecentAacFrames &) = delete;

    // A frame handed out; the oldest kept frame makes room for it.
    void delivered(std::span<const uint8_t> frame);
    // What is delivered from now on does not follow what was (a seek).
    void restart();

    // Called with the registry locked: see aac_frames_before.
    size_t frames_before(std::span<const uint8_t> history, std::span<const uint8_t> next,
                         std::span<std::vector<uint8_t>> earlier) const;

private:
    std::array<std::vector<uint8_t>, kKept> frames_;  // a ring; capacity for the largest frame
    size_t count_ = 0;                                // frames delivered since the last restart
};

// Copies into `earlier`, oldest first, the frames that a live demuxer delivered right before
// `history`, which it delivered right before `next`; returns how many were found, at most
// earlier.size(). The vectors keep their capacity from call to call.
size_t aac_frames_before(std::span<const uint8_t> history, std::span<const uint8_t> next,
                         std::span<std::vector<uint8_t>> earlier);

}  // namespace amplora::codec

#endif
