// The CRC-16 keys by which the FLAC frame search matches frame starts with frame ends: the
// CRC of a stretch is zero exactly when the keys of its two ends agree, wherever the keys
// were started from and however the bytes were fed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "flac_sync_crc.h"

namespace {

using amplora::codec::Crc16Keys;

// The key of every position of `bytes`, fed in pieces of `piece` bytes.
std::vector<uint16_t> keys_of(const std::vector<uint8_t> &bytes, size_t piece) {
    Crc16Keys keys;
    keys.reset();
    std::vector<uint16_t> out = {keys.key()};
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        for (size_t i = 0; i < n; ++i) {
            keys.feed(bytes.data() + at + i, 1);
            if (i + 1 < n) out.push_back(keys.key());
        }
        out.push_back(keys.key());
    }
    return out;
}

TEST(FlacCrcKeys, AgreeExactlyWhereTheCrcOfTheStretchCloses) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(6000);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    // Close the CRC of a few stretches by hand: each ends in the CRC-16 of what precedes it.
    const std::pair<size_t, size_t> closed[] = {{10, 500}, {1000, 5000}, {5100, 5110}};
    for (auto [from, to] : closed) {
        const unsigned crc = amplora::codec::crc16(0, bytes.data() + from, to - 2 - from);
        bytes[to - 2] = static_cast<uint8_t>(crc);  // FFmpeg's register order, low byte first
        bytes[to - 1] = static_cast<uint8_t>(crc >> 8);
        ASSERT_TRUE(amplora::codec::crc16_closes({bytes.data() + from, to - from}));
    }
    for (size_t piece : {size_t{1}, size_t{7}, size_t{5000}}) {
        const std::vector<uint16_t> keys = keys_of(bytes, piece);
        ASSERT_EQ(keys.size(), bytes.size() + 1);
        for (auto [from, to] : closed) EXPECT_EQ(keys[from], keys[to]) << from << ".." << to;
        // Stretches whose CRC does not close have keys that differ.
        for (int i = 0; i < 2000; ++i) {
            const size_t from = random() % bytes.size();
            const size_t to = from + 1 + random() % (bytes.size() - from);
            const bool closes = amplora::codec::crc16(0, bytes.data() + from, to - from) == 0;
            EXPECT_EQ(keys[from] == keys[to], closes) << from << ".." << to;
        }
    }
}

}  // namespace
