// FLAC streams that are cheap to describe and costly to search.
#include <algorithm>
#include <cstdint>

#include "regression_inputs.h"

namespace amplora::fuzz {
namespace {

constexpr int kBlockSamples = 4096;
constexpr int kRate = 44100;

void put_be(Bytes &out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t crc8(const uint8_t *p, size_t n) {
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : crc << 1;
    }
    return static_cast<uint8_t>(crc);
}

uint16_t crc16(const uint8_t *p, size_t n) {
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned>(p[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

// "fLaC" and a STREAMINFO block (the last one unless more follow): stereo 16-bit, fixed
// 4096-sample blocks, the largest frame claimed as 16 MiB - 1, ten minutes of samples unless
// told otherwise.
Bytes stream_header(bool more_blocks = false, uint64_t total_samples = uint64_t{kRate} * 600) {
    Bytes out = {'f',  'L',  'a', 'C', static_cast<uint8_t>(more_blocks ? 0x00 : 0x80),
                 0x00, 0x00, 0x22};
    put_be(out, kBlockSamples, 2);
    put_be(out, kBlockSamples, 2);
    put_be(out, 0, 3);
    put_be(out, 0xFFFFFF, 3);
    put_be(out,
           (uint64_t{kRate} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) | total_samples, 8);
    out.insert(out.end(), 16, 0);  // MD5 not known
    return out;
}

// The 6-byte header of fixed-block frame `number` (< 128) of that stream.
void put_frame_header(Bytes &out, uint8_t number) {
    const size_t at = out.size();
    // sync; 4096 samples (code 12), 44.1 kHz (code 9); two independent channels, 16 bits
    out.insert(out.end(), {0xFF, 0xF8, 0xC9, 0x18, number});
    out.push_back(crc8(out.data() + at, 5));
}

}  // namespace

Bytes flac_false_headers(size_t size_bytes) {
    Bytes out = stream_header();
    // The CRC-16 over n copies of one header closes only when 32767 divides n (x has that order
    // modulo the generator's odd factor), beyond the 300 KB these inputs stay within.
    while (out.size() + 6 <= size_bytes) put_frame_header(out, 0);
    return out;
}

Bytes flac_metadata_past_the_end(size_t size_bytes) {
    // One block of samples in all: every place of the file looked like the place of a frame.
    Bytes out = stream_header(true, kBlockSamples);
    out.insert(out.end(), {0x81, 0xE3, 0xE3, 0xE3});  // the last block: padding of 14.9 MB
    out.resize(std::max(size_bytes, out.size()), 0xE3);
    return out;
}

Bytes flac_unnumbered_frames(size_t frame_count) {
    Bytes out = stream_header();
    for (size_t i = 0; i < frame_count; ++i) {
        const size_t at = out.size();
        put_frame_header(out, 0);
        out.insert(out.end(), 2, 0x00);  // a body that no decoder takes, but whole
        put_be(out, crc16(out.data() + at, out.size() - at), 2);
    }
    return out;
}

}  // namespace amplora::fuzz
