#include "flac_sync_crc.h"

#include <array>

extern "C" {
#include <libavutil/crc.h>
}

namespace amplora::codec {
namespace {

constexpr unsigned kGenerator = 0x18005;  // x^16 + x^15 + x^2 + 1

// a·b modulo the generator (without branches: syncs are dense in damaged data).
constexpr uint16_t multiply(uint16_t a, uint16_t b) {
    unsigned product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        const unsigned carry = (product >> 15) & 1;
        product = ((product << 1) & 0xFFFF) ^ ((kGenerator & 0xFFFF) & (0u - carry));
        product ^= a & (0u - ((static_cast<unsigned>(b) >> bit) & 1));
    }
    return static_cast<uint16_t>(product);
}

// x·(x^15 + x^14 + x) = x^16 + x^15 + x^2, which is 1 modulo the generator.
constexpr uint16_t kInverseOfX = 0xC002;

// Entry k is x^(-8·2^k): the scale of 2^k bytes.
constexpr std::array<uint16_t, 64> kByteScales = [] {
    std::array<uint16_t, 64> scales{};
    uint16_t one_byte = 1;
    for (int i = 0; i < 8; ++i) one_byte = multiply(one_byte, kInverseOfX);
    scales[0] = one_byte;
    for (size_t k = 1; k < scales.size(); ++k) scales[k] = multiply(scales[k - 1], scales[k - 1]);
    return scales;
}();
static_assert(multiply(kInverseOfX, 2) == 1, "x^-1 times x is 1");

// The scale of each gap shorter than this is looked up: the gaps between sync codes are short.
constexpr size_t kTabulatedGaps = 4096;

const std::array<uint16_t, kTabulatedGaps> &gap_scales() {
    static const std::array<uint16_t, kTabulatedGaps> scales = [] {
        std::array<uint16_t, kTabulatedGaps> table{};
        table[0] = 1;
        for (size_t n = 1; n < table.size(); ++n) table[n] = multiply(table[n - 1], kByteScales[0]);
        return table;
    }();
    return scales;
}

}  // namespace

unsigned crc8(const uint8_t *data, size_t size_bytes) {
    return av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, data, size_bytes);
}

unsigned crc16(unsigned crc, const uint8_t *data, size_t size_bytes) {
    return av_crc(av_crc_get_table(AV_CRC_16_ANSI), crc, data, size_bytes);
}

void Crc16Keys::reset() {
    register_ = 0;
    unscaled_bytes_ = 0;
    scale_ = 1;
}

void Crc16Keys::feed(const uint8_t *data, size_t size_bytes) {
    register_ = crc16(register_, data, size_bytes);
    unscaled_bytes_ += size_bytes;
}

uint16_t Crc16Keys::key() {
    // Scaling only where a key is asked for keeps the cost per byte that of the CRC alone.
    if (unscaled_bytes_ < kTabulatedGaps) {
        scale_ = multiply(scale_, gap_scales()[unscaled_bytes_]);
        unscaled_bytes_ = 0;
    }
    for (size_t k = 0; unscaled_bytes_ != 0; ++k, unscaled_bytes_ >>= 1) {
        if ((unscaled_bytes_ & 1) != 0) scale_ = multiply(scale_, kByteScales[k]);
    }
    // FFmpeg keeps the register of a most-significant-bit-first CRC-16 byte-swapped.
    const auto crc = static_cast<uint16_t>(((register_ & 0xFF) << 8) | ((register_ >> 8) & 0xFF));
    return multiply(crc, scale_);
}

}  // namespace amplora::codec
