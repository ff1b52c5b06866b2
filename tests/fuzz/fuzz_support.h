// What the harnesses share: reading parameters off the front of an input, the log kept quiet,
// the pipelines' frame buffer, the records of one decode call, and a walk through a demuxer's
// frames as the pipelines make it.
#ifndef AMPLORA_TESTS_FUZZ_SUPPORT_H
#define AMPLORA_TESTS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "codec/scmn_audb.h"
#include "codec/scmn_bitb.h"

namespace amplora::fuzz {

// An input read from the front: parameters first, then the rest as the data under test. A
// short input gives zeros for the parameters it lacks.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : rest_(data, size) {}
    uint8_t take_byte();
    uint16_t take_u16();
    // The next `count` bytes (fewer when the input ends).
    std::span<const uint8_t> take(size_t count);
    std::span<const uint8_t> rest() const { return rest_; }

private:
    std::span<const uint8_t> rest_;
};

// Lets no log line through: the harnesses run millions of analyses.
void silence_log();

// The frame buffer of a demuxer-based pipeline: four of the demuxer's largest frames, left
// uninitialised as malloc leaves it. Empty when that is not a positive int.
struct FrameBuffer {
    explicit FrameBuffer(int max_frm_size);
    std::unique_ptr<unsigned char[]> bytes;
    int size = 0;
};

// bitb and audb of one decode call, with the 100000-byte decoded-audio buffer.
class DecodeRecords {
public:
    DecodeRecords();
    // Hands `frame` to `decode` (which returns the decoder's status) twice, as a handle is fed
    // frames far apart; `before_each` runs before each call (to hand the decoder its history).
    // Reads every byte a successful call claims to have written, so that a count beyond the
    // buffer shows.
    void decode_twice(std::span<const uint8_t> frame, const std::function<void()> &before_each,
                      const std::function<int(SCMN_BITB *, SCMN_AUDB *)> &decode);

private:
    void hand(std::span<const uint8_t> frame);

    std::unique_ptr<unsigned char[]> audio_;
    SCMN_BITB bitb_{};
    SCMN_AUDB audb_{};
};

// A demuxer's frame read (buffer, its size, &parsed_bytes) and seek (a time in 100 ns units),
// each giving the demuxer's status.
using ReadFrame = std::function<int(unsigned char *, int, unsigned int *)>;
using SeekTo = std::function<int(int64_t)>;

// Reads frames from the start, then seeks through the stream as the FLAC pipeline steps (and
// to its end and beyond), reading a frame after each seek. Checks that no frame is claimed
// larger than the buffer.
void walk_frames(const ReadFrame &read, const SeekTo &seek, int64_t duration,
                 const FrameBuffer &buffer);

}  // namespace amplora::fuzz

#endif
