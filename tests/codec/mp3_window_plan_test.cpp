// The planning of an MP3 window and of its lead-in, on chains of Layer III frames built here
// with chosen side information: where each frame's main data starts (main_data_begin) and how
// long each granule's data is (part2_3_length).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "decode_mp3_window.h"

using amplora::codec::Mp3Header;
using amplora::codec::Mp3LeadIn;
using amplora::codec::Mp3Window;
using amplora::codec::parse_mp3_header;
using amplora::codec::plan_mp3_lead_in;
using amplora::codec::plan_mp3_window;

namespace {

// MPEG-1 Layer III, no CRC, 128 kbit/s at 44100 Hz, single channel: 417-byte frames whose
// 17 bytes of side information follow the header, leaving 396 bytes of main data.
constexpr uint8_t kHeader[4] = {0xFF, 0xFB, 0x90, 0xC0};
constexpr int kLength = 417;
constexpr int kMainDataArea = kLength - 4 - 17;

struct Frame {
    int main_data_begin = 0;  // bytes before this frame's main-data area where its data starts
    int granule_bits = 1000;  // part2_3_length of each of the two granules
    bool reuses_scale_factors = false;
};

class BitWriter {
public:
    explicit BitWriter(uint8_t *bytes) : bytes_(bytes) {}
    // The low `count` bits of `value`, most significant first; bits above 31 are zeros.
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i, ++position_) {
            const bool set = i < 32 && ((value >> i) & 1) != 0;
            if (set) bytes_[position_ / 8] |= static_cast<uint8_t>(0x80 >> (position_ % 8));
        }
    }

private:
    uint8_t *bytes_;
    int position_ = 0;
};

// The frames one after another, after `junk` bytes that hold no header; main data all zeros.
std::vector<uint8_t> chain(const std::vector<Frame> &frames, int junk = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(junk), 0x00);
    for (const Frame &f : frames) {
        const size_t at = bytes.size();
        bytes.resize(at + kLength, 0x00);
        std::copy(std::begin(kHeader), std::end(kHeader), bytes.begin() + static_cast<long>(at));
        BitWriter side(bytes.data() + at + 4);
        side.put(static_cast<uint32_t>(f.main_data_begin), 9);
        side.put(0, 5);                               // private bits
        side.put(f.reuses_scale_factors ? 1 : 0, 4);  // scfsi
        for (int gr = 0; gr < 2; ++gr) {
            side.put(static_cast<uint32_t>(f.granule_bits), 12);
            side.put(0, 47);
        }
    }
    return bytes;
}

Mp3Header header_of(const std::vector<uint8_t> &bytes, size_t at = 0) {
    const auto header = parse_mp3_header(std::span(bytes).subspan(at));
    EXPECT_TRUE(header.has_value());
    return header.value_or(Mp3Header{});
}

TEST(PlanMp3Window, ReportsFromTheFirstGranuleWithItsOverlapAndHistoryAtHand) {
    struct Case {
        const char *what;
        std::vector<Frame> frames;
        size_t cut;  // bytes at hand; 0: all
        int max_granules;
        int frames_planned, first_sample, sample_count;
        std::vector<int> empty_reaching_back;  // of the planned frames
    } cases[] = {
        {"self-contained frames: the third granule is the first with two before it",
         {{}, {}, {}},
         0,
         2,
         2,
         2 * 576,
         2 * 576,
         {-1, -1}},
        {"the first granule's data lies before the bytes: the count starts one granule later",
         {{.main_data_begin = 100}, {}, {}},
         0,
         2,
         3,
         3 * 576,
         2 * 576,
         {-1, -1, -1}},
        {"a frame whose data lies wholly before the bytes is handed empty",
         {{.main_data_begin = 300, .granule_bits = 500}, {}, {}, {}},
         0,
         2,
         3,
         4 * 576,
         2 * 576,
         {0, -1, -1}},
        {"a granule that takes its scale factors from a missing one empties its frame",
         {{.main_data_begin = 100, .reuses_scale_factors = true}, {}, {}, {}},
         0,
         1,
         3,
         4 * 576,
         576,
         {0, -1, -1}},
        {"one frame whose granules both need the reservoir: nothing to report",
         {{.main_data_begin = 250}},
         0,
         2,
         0,
         0,
         0,
         {}},
        {"the last frame cut short: only its granules whose data is at hand count",
         {{}, {}},
         kLength + 4 + 17 + 200,
         4,
         2,
         2 * 576,
         576,
         {-1, -1}},
        {"no granule with two before it: the closest, from where the history no longer shows",
         {{.main_data_begin = 100}, {}},
         kLength + 4 + 17 + 200,
         4,
         2,
         2 * 576 + 192,
         576 - 192,
         {-1, -1}},
        {"side information cut off: nothing to plan", {{}}, 10, 2, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = chain(c.frames);
        if (c.cut != 0) bytes.resize(c.cut);
        const Mp3Window window = plan_mp3_window(bytes, header_of(bytes), c.max_granules);
        EXPECT_EQ(window.frames, c.frames_planned) << c.what;
        if (window.frames != c.frames_planned) continue;
        EXPECT_EQ(window.first_sample, c.first_sample) << c.what;
        EXPECT_EQ(window.sample_count, c.sample_count) << c.what;
        for (int k = 0; k < window.frames; ++k) {
            EXPECT_EQ(window.frame_length[static_cast<size_t>(k)], kLength) << c.what << " " << k;
            EXPECT_EQ(window.empty_reaching_back[static_cast<size_t>(k)],
                      c.empty_reaching_back[static_cast<size_t>(k)])
                << c.what << ", frame " << k;
        }
    }
}

TEST(PlanMp3LeadIn, StartsAtTheFramesThatHoldTheOverlapAndTheReservoirTheyDrawOn) {
    struct Case {
        const char *what;
        int frames_before;  // chained frames before the sampled one
        int reservoir;      // main_data_begin of the frame right before the sampled one
        int junk;           // bytes without a header before the chain
        std::optional<int> lead_frames;
    } cases[] = {
        {"the frame before holds the overlap and draws on nothing", 5, 0, 0, 1},
        {"its data starts in the frame before it", 5, 200, 0, 2},
        {"its data reaches two frames back", 5, kMainDataArea + 104, 0, 3},
        {"the chain starts after bytes without a header", 5, kMainDataArea + 104, 123, 3},
        {"the reservoir reaches past the start of the chain", 2, kMainDataArea + 104, 0, 2},
        {"64 frames fill the ring of frame offsets", 64, kMainDataArea + 104, 0, 3},
        {"65 frames wrap it by one", 65, kMainDataArea + 104, 0, 3},
        {"100 frames wrap it past its end", 100, kMainDataArea + 104, 7, 3},
        {"no frame chains to the sampled one", 0, 0, 500, std::nullopt},
    };
    for (const Case &c : cases) {
        std::vector<Frame> frames(static_cast<size_t>(c.frames_before));
        if (!frames.empty()) frames.back().main_data_begin = c.reservoir;
        frames.push_back({});  // the sampled frame
        const std::vector<uint8_t> bytes = chain(frames, c.junk);
        const size_t sampled_at = static_cast<size_t>(c.junk + c.frames_before * kLength);
        std::vector<uint8_t> marks(sampled_at);
        const std::optional<Mp3LeadIn> lead =
            plan_mp3_lead_in(bytes, sampled_at, header_of(bytes, sampled_at), marks);
        ASSERT_EQ(lead.has_value(), c.lead_frames.has_value()) << c.what;
        if (!lead) continue;
        EXPECT_EQ(lead->frames, *c.lead_frames) << c.what;
        EXPECT_EQ(lead->first_frame_at, sampled_at - static_cast<size_t>(*c.lead_frames * kLength))
            << c.what;
    }
}

TEST(PlanMp3LeadIn, RefusesAFrameAtTheStartOrMarksTooShort) {
    const std::vector<uint8_t> bytes = chain({{}, {}});
    std::vector<uint8_t> marks(kLength);
    EXPECT_FALSE(plan_mp3_lead_in(bytes, 0, header_of(bytes), marks).has_value());
    std::vector<uint8_t> short_marks(kLength - 1);
    EXPECT_FALSE(plan_mp3_lead_in(bytes, kLength, header_of(bytes), short_marks).has_value());
    EXPECT_TRUE(plan_mp3_lead_in(bytes, kLength, header_of(bytes), marks).has_value());
}

}  // namespace
