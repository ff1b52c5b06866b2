#include "decode_mp3_window.h"

#include <algorithm>

#include "codec/mpeg_layer3.h"

namespace amplora::codec {
namespace {

// MSB-first reader over the side information; reading past the end gives zeros, and the
// caller has checked that the side information is all there.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++position_) {
            const size_t byte = position_ / 8;
            const int bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - position_ % 8)) & 1 : 0;
            value = (value << 1) | static_cast<uint32_t>(bit);
        }
        return value;
    }
    void skip(int count) { position_ += static_cast<size_t>(count); }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

struct SideInfo {
    int main_data_begin = 0;            // bytes before the main-data area where the data starts
    std::array<int, 4> part2_3_bits{};  // per granule and channel, granule-major
    bool reuses_scale_factors =
        false;  // MPEG-1: granule 1 takes bands' scale factors from granule 0
};

SideInfo parse_side_info(std::span<const uint8_t> side, const Mp3Header &h) {
    BitReader bits(side);
    SideInfo info;
    const bool mono = h.channels == 1;
    info.main_data_begin = static_cast<int>(bits.read(mpeg::main_data_begin_bits(h.mpeg1)));
    bits.skip(mpeg::private_bits(h.mpeg1, mono));
    if (h.mpeg1) {
        for (int ch = 0; ch < h.channels; ++ch)
            info.reuses_scale_factors |= bits.read(mpeg::kScfsiBits) != 0;
    }
    // After part2_3_length, the rest of each granule-channel's side information.
    const int rest = mpeg::granule_channel_rest_bits(h.mpeg1);
    for (int gr = 0; gr < h.granules; ++gr) {
        for (int ch = 0; ch < h.channels; ++ch) {
            info.part2_3_bits[static_cast<size_t>(gr * 2 + ch)] =
                static_cast<int>(bits.read(mpeg::kPart23LengthBits));
            bits.skip(rest);
        }
    }
    return info;
}

bool same_stream(const Mp3Header &a, const Mp3Header &b) {
    return a.mpeg1 == b.mpeg1 && a.sample_rate == b.sample_rate && a.channels == b.channels;
}

// The synthesis filter bank weighs 16 subband slots with most of its weight in the middle: from
// the 7th slot of a granule on (192 samples), a history from a granule without its overlap no
// longer shows in the output.
constexpr int kShortHistorySamples = 6 * 32;

// How much of a granule's decoding rests on data at hand: 2 when it and the two granules
// before it are complete, 1 when it and the one before are, 0 when only it is, -1 when its
// own data is missing.
struct GranuleQuality {
    std::array<int8_t, 2 * Mp3Window::kMaxFrames> of{};
    int count = 0;
};

}  // namespace

std::optional<Mp3Header> parse_mp3_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < mpeg::kHeaderBytes || !mpeg::has_sync(bytes[0], bytes[1]))
        return std::nullopt;
    const int version = mpeg::version_bits(bytes[1]);
    if ((version != mpeg::kVersionMpeg1 && version != mpeg::kVersionMpeg2) ||
        !mpeg::is_layer3(bytes[1]))
        return std::nullopt;
    Mp3Header h;
    h.mpeg1 = version == mpeg::kVersionMpeg1;
    const int kbps = mpeg::bit_rate_kbps(h.mpeg1, bytes[2]);
    h.sample_rate = mpeg::sample_rate_hz(h.mpeg1, bytes[2]);
    if (kbps == 0 || h.sample_rate == 0) return std::nullopt;
    const bool single_channel = mpeg::is_single_channel(bytes[3]);
    h.channels = single_channel ? 1 : 2;
    h.granules = mpeg::granules_per_frame(h.mpeg1);
    h.length = mpeg::coded_frame_length(h.mpeg1, kbps, h.sample_rate, mpeg::padding_bit(bytes[2]));
    h.side_info_at = mpeg::kHeaderBytes + (mpeg::has_crc(bytes[1]) ? mpeg::kCrcBytes : 0);
    h.main_data_at = h.side_info_at + mpeg::side_info_bytes(h.mpeg1, single_channel);
    return h;
}

namespace {

// Rates the granules of one frame into `quality`, given where the frame's main-data area
// starts in the main-data stream (the frames' areas end to end, 0 at the start of the first
// frame's area: nothing before it is at hand) and how much of the frame is at hand. `run`
// carries the complete granules in a row across frames. Returns whether the frame must be
// handed to the decoder empty: its data lies wholly before the bytes at hand, or a granule
// would come out as noise.
bool rate_frame_granules(const SideInfo &side, const Mp3Header &h, int64_t area_start_bytes,
                         size_t present_bytes, int &run, GranuleQuality &quality) {
    const int64_t available_end_bits =
        8 * (area_start_bytes + static_cast<int64_t>(present_bytes) - h.main_data_at);
    int64_t data_end_bits = 8 * (area_start_bytes - side.main_data_begin);
    bool previous_complete = false;  // the frame's granule before
    // The decoder silences a granule whose data starts before the bytes at hand, but one that
    // starts within them and takes its scale factors from such a granule comes out as noise,
    // which would leak into the granules after it: the frame is emptied.
    bool noise = false;
    for (int gr = 0; gr < h.granules; ++gr) {
        const int64_t data_start_bits = data_end_bits;
        for (int ch = 0; ch < h.channels; ++ch) {
            data_end_bits += side.part2_3_bits[static_cast<size_t>(gr * 2 + ch)];
        }
        const bool borrows = gr > 0 && !previous_complete && side.reuses_scale_factors;
        noise |= borrows && data_start_bits >= 0;
        const bool complete =
            data_start_bits >= 0 && data_end_bits <= available_end_bits && !borrows;
        previous_complete = complete;
        run = complete ? run + 1 : 0;
        quality.of[static_cast<size_t>(quality.count++)] =
            static_cast<int8_t>(complete ? std::min(run - 1, 2) : -1);
    }
    return data_end_bits <= 0 || noise;
}

// The frames at the start of the bytes, with every granule rated.
void walk_window_frames(std::span<const uint8_t> bytes, const Mp3Header &first, Mp3Window &window,
                        GranuleQuality &quality) {
    int64_t area_start_bytes = 0;
    int run = 0;
    size_t offset_bytes = 0;
    Mp3Header h = first;
    while (window.frames < Mp3Window::kMaxFrames) {
        const size_t present_bytes =
            std::min(bytes.size() - offset_bytes, static_cast<size_t>(h.length));
        if (present_bytes < static_cast<size_t>(h.main_data_at)) break;  // side information cut off
        const SideInfo side =
            parse_side_info(bytes.subspan(offset_bytes + static_cast<size_t>(h.side_info_at)), h);
        const bool empty =
            rate_frame_granules(side, h, area_start_bytes, present_bytes, run, quality);
        const int reach_limit_bytes = mpeg::max_reservoir_bytes(h.mpeg1);
        window.empty_reaching_back[static_cast<size_t>(window.frames)] =
            empty ? static_cast<int>(std::min<int64_t>(area_start_bytes, reach_limit_bytes)) : -1;
        window.frame_length[static_cast<size_t>(window.frames++)] = h.length;
        area_start_bytes += h.length - h.main_data_at;
        offset_bytes += static_cast<size_t>(h.length);
        if (offset_bytes >= bytes.size()) break;
        const auto next = parse_mp3_header(bytes.subspan(offset_bytes));
        if (!next || !same_stream(*next, first)) break;
        h = *next;
    }
}

// The first granule of the best quality found, and the complete granules that follow it, at
// most `max_granules`; nothing when no granule has even its overlap at hand.
void report_best_granules(const GranuleQuality &quality, const Mp3Header &first, int max_granules,
                          Mp3Window &window) {
    if (quality.count == 0) return;
    const auto rated = std::span(quality.of).first(static_cast<size_t>(quality.count));
    const int8_t best = *std::max_element(rated.begin(), rated.end());
    if (best < 1) {
        window.frames = 0;
        return;
    }
    const auto start_granule =
        static_cast<int>(std::find(rated.begin(), rated.end(), best) - rated.begin());
    int granules = 0;
    while (start_granule + granules < quality.count && granules < max_granules &&
           quality.of[static_cast<size_t>(start_granule + granules)] >= 0)
        ++granules;
    // Else the closest there is, reported from where the filter bank history no longer shows.
    const int skipped_samples = best == 2 ? 0 : kShortHistorySamples;
    window.first_sample = start_granule * kMp3GranuleSamples + skipped_samples;
    window.sample_count = granules * kMp3GranuleSamples - skipped_samples;
    window.frames = (start_granule + granules - 1) / first.granules + 1;
}

}  // namespace

Mp3Window plan_mp3_window(std::span<const uint8_t> bytes, const Mp3Header &first,
                          int max_granules) {
    Mp3Window window;
    GranuleQuality quality;
    walk_window_frames(bytes, first, window, quality);
    report_best_granules(quality, first, max_granules, window);
    return window;
}

int mp3_main_data_begin(std::span<const uint8_t> frame, const Mp3Header &header) {
    if (frame.size() < static_cast<size_t>(header.main_data_at)) return 0;
    return parse_side_info(frame.subspan(static_cast<size_t>(header.side_info_at)), header)
        .main_data_begin;
}

namespace {

// The lead-in never reaches further back than this many frames: the two granules before the
// sampled frame's first and a 511-byte reservoir of the shortest MPEG-2 frames.
constexpr int kMaxLeadFrames = 64;

// Marks every offset before `sampled_at` where a header of the sampled frame's stream starts
// whose frames follow each other by their lengths up to the sampled frame, from the back, so
// that each offset is tried once. Returns the earliest such offset, or `sampled_at` for none.
size_t mark_chain_starts(std::span<const uint8_t> bytes, size_t sampled_at,
                         const Mp3Header &sampled, Mp3ChainMarks marks) {
    size_t earliest = sampled_at;
    for (size_t at = sampled_at; at-- > 0;) {
        marks[at] = 0;
        const auto header = parse_mp3_header(bytes.subspan(at));
        if (!header || !same_stream(*header, sampled)) continue;
        const size_t next = at + static_cast<size_t>(header->length);
        if (next == sampled_at || (next < sampled_at && marks[next] != 0)) {
            marks[at] = 1;
            earliest = at;
        }
    }
    return earliest;
}

// The offsets of the last frames of the chain that starts at `earliest`, oldest first.
struct ChainTail {
    std::array<size_t, kMaxLeadFrames> ring{};
    int total = 0;
    int size() const { return std::min(total, kMaxLeadFrames); }
    size_t at(int j) const {
        return ring[static_cast<size_t>((total - size() + j) % kMaxLeadFrames)];
    }
};

ChainTail walk_chain(std::span<const uint8_t> bytes, size_t earliest, size_t sampled_at) {
    ChainTail tail;
    for (size_t at = earliest; at < sampled_at;) {
        tail.ring[static_cast<size_t>(tail.total % kMaxLeadFrames)] = at;
        ++tail.total;
        at += static_cast<size_t>(parse_mp3_header(bytes.subspan(at))->length);
    }
    return tail;
}

}  // namespace

std::optional<Mp3LeadIn> plan_mp3_lead_in(std::span<const uint8_t> bytes, size_t sampled_at,
                                          const Mp3Header &sampled, Mp3ChainMarks marks) {
    if (sampled_at == 0 || marks.size() < sampled_at || bytes.size() < sampled_at)
        return std::nullopt;
    const size_t earliest = mark_chain_starts(bytes, sampled_at, sampled, marks);
    if (earliest == sampled_at) return std::nullopt;
    const ChainTail chain = walk_chain(bytes, earliest, sampled_at);

    // The frames holding the two granules before the sampled frame's first...
    const int frames_with_overlap = sampled.granules == 2 ? 1 : 2;
    int first = std::max(0, chain.size() - frames_with_overlap);
    // ...and those whose main data the first of them draws on.
    const auto frame_at = [&](int j) { return bytes.subspan(chain.at(j)); };
    int reservoir_bytes = mp3_main_data_begin(frame_at(first), *parse_mp3_header(frame_at(first)));
    while (reservoir_bytes > 0 && first > 0) {
        --first;
        const Mp3Header h = *parse_mp3_header(frame_at(first));
        reservoir_bytes -= std::max(0, h.length - h.main_data_at);
    }
    return Mp3LeadIn{chain.at(first), chain.size() - first};
}

}  // namespace amplora::codec
