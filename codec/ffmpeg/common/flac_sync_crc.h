// The FLAC frame sync code and the two CRCs that guard a frame, shared by the demuxer (which
// looks for frames in the file) and the decoder (which checks the frame it is handed).
//
// A frame header ends in the CRC-8 (polynomial 0x07) of its bytes, and the frame ends in the
// CRC-16 (polynomial 0x8005) of all its bytes: either CRC over the bytes with it is zero.
#ifndef AMPLORA_CODEC_FFMPEG_FLAC_SYNC_CRC_H
#define AMPLORA_CODEC_FFMPEG_FLAC_SYNC_CRC_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace amplora::codec {

constexpr size_t kSyncBytes = 2;

// The 14-bit frame sync code, then a reserved 0 bit; `p` holds at least kSyncBytes bytes.
inline bool is_frame_sync(const uint8_t *p) { return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

unsigned crc8(const uint8_t *data, size_t size_bytes);

// The CRC-16 carried on from `crc` (0 to start) over `size_bytes` more bytes, in FFmpeg's
// register order; zero over a whole frame.
unsigned crc16(unsigned crc, const uint8_t *data, size_t size_bytes);

// True when the frame's last two bytes are the CRC-16 of all the bytes before them.
inline bool crc16_closes(std::span<const uint8_t> frame) {
    return frame.size() >= 2 && crc16(0, frame.data(), frame.size()) == 0;
}

// Tells where the CRC-16 closes for many frame starts at once, in one pass over the bytes.
//
// Fed the bytes from a base position on, it gives each position a key such that the CRC-16 of
// the bytes [p, q) is zero exactly when key(p) == key(q). (With P(q) the CRC of [base, q), the
// CRC of [p, q) is P(q) - P(p)·x^(8(q-p)) modulo the generator, and the key is
// P(q)·x^(-8(q-base)): x has an inverse because the generator's constant term is 1.) A search
// can thus match frame starts and frame ends through their keys instead of running a CRC from
// every start.
class Crc16Keys {
public:
    // Starts at the base position.
    void reset();
    // Takes in the next `size_bytes` bytes.
    void feed(const uint8_t *data, size_t size_bytes);
    // The key of the position after the bytes fed so far.
    uint16_t key();

private:
    unsigned register_ = 0;        // FFmpeg's CRC-16 of the bytes fed
    uint64_t unscaled_bytes_ = 0;  // bytes fed since scale_ was last brought up to date
    uint16_t scale_ = 1;           // x^(-8 · the other bytes fed), modulo the generator
};

}  // namespace amplora::codec

#endif
