/*
 * Builds a table of frame starts by hopping from header to header: each header's length gives the
 * next position and its block count advances the sample clock. Where no matching header lies, a
 * byte-by-byte search finds the next one and the hopping resumes there. The table can then be
 * searched by time, since its sample positions only grow.
 */
#include "adts_timeline.h"

#include <algorithm>
#include <array>

namespace amplora::gain {
namespace {

constexpr int kHeaderBytes = 7;
constexpr std::array<int, 13> kSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};

struct Header {
    int length = 0;
    int blocks = 1;  // raw data blocks, 1024 samples each
    int rate_index = 0;
    uint16_t fixed = 0;  // ID, layer, protection, profile and rate: the same in every frame
};

bool parse(const uint8_t *p, Header &h) {
    // The top four bits of p[1] finish the sync word, so `fixed` is never 0 for a parsed header
    // and 0 can stand for "any".
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;  // sync word, layer 0
    h.rate_index = (p[2] >> 2) & 0x0F;
    if (h.rate_index >= static_cast<int>(kSampleRates.size())) return false;
    // Thirteen bits over three bytes, header included: low bits 0 of p[3], p[4] = 46 and p[5] =
    // 0x7F give 46 * 8 + 3 = 371 bytes.
    h.length = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    // A shorter length, 0 above all, could keep the walk from moving forward.
    if (h.length < kHeaderBytes) return false;
    h.blocks = (p[6] & 0x03) + 1;
    h.fixed = static_cast<uint16_t>((p[1] << 8) | (p[2] & 0xFC));
    return true;
}

class HeaderReader {
public:
    HeaderReader(AVIOContext *io, int64_t end) : io_(io), end_(end) {}

    // The header at `pos` when a whole frame starts there that agrees with `fixed` (any, when 0).
    bool frame_at(int64_t pos, uint16_t fixed, Header &h) {
        if (pos < 0 || pos + kHeaderBytes > end_) return false;
        uint8_t bytes[kHeaderBytes];
        if (avio_seek(io_, pos, SEEK_SET) != pos) return false;
        if (avio_read(io_, bytes, kHeaderBytes) != kHeaderBytes) return false;
        if (!parse(bytes, h) || (fixed != 0 && h.fixed != fixed)) return false;
        // A frame cut off by the end of the stream is refused, so its samples are not counted.
        return pos + h.length <= end_;
    }

    // The first place after `pos` where a frame starts that another one (or the end) follows.
    int64_t next_chain(int64_t pos, uint16_t fixed) {
        for (int64_t at = pos + 1; at + kHeaderBytes <= end_; ++at) {
            Header h, next;
            if (!frame_at(at, fixed, h)) continue;
            // Audio data can look like a header by chance; a second header exactly where the first
            // one's length points makes that unlikely.
            if (at + h.length == end_ || frame_at(at + h.length, h.fixed, next)) return at;
        }
        return -1;
    }

private:
    AVIOContext *io_;
    int64_t end_;
};

}  // namespace

size_t AdtsTimeline::frame_at(double seconds) const {
    const auto sample = static_cast<int64_t>(seconds * sample_rate);
    // With frames at 0, 1024 and 2048, sample 1500 finds 2048 here, and the step back gives frame
    // 1.
    const auto after = std::upper_bound(frame_sample.begin(), frame_sample.end(), sample);
    return after == frame_sample.begin() ? 0
                                         : static_cast<size_t>(after - frame_sample.begin()) - 1;
}

std::optional<AdtsTimeline> walk_adts(AVIOContext *io, int64_t first_byte) {
    const int64_t end = avio_size(io);
    if (end <= first_byte || first_byte < 0) return std::nullopt;
    HeaderReader reader(io, end);
    AdtsTimeline timeline;
    Header h;
    int64_t pos = first_byte;
    if (!reader.frame_at(pos, 0, h)) pos = reader.next_chain(pos, 0);
    if (pos < 0 || !reader.frame_at(pos, 0, h)) {
        avio_seek(io, first_byte, SEEK_SET);
        return std::nullopt;
    }
    const uint16_t fixed = h.fixed;
    timeline.sample_rate = kSampleRates[static_cast<size_t>(h.rate_index)];
    while (pos >= 0) {
        if (!reader.frame_at(pos, fixed, h)) {
            pos = reader.next_chain(pos, fixed);
            continue;
        }
        timeline.frame_bytes.push_back(pos);
        // Bytes passed over add no samples, so the frame after a gap starts where the one before
        // it ended.
        timeline.frame_sample.push_back(timeline.samples);
        timeline.samples += 1024LL * h.blocks;
        pos += h.length;
        if (pos + kHeaderBytes > end) break;
    }
    avio_seek(io, first_byte, SEEK_SET);
    if (timeline.frame_bytes.empty()) return std::nullopt;
    return timeline;
}

}  // namespace amplora::gain
