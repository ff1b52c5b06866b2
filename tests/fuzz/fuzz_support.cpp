/*
 * Parameter bytes come off the front of an input through FuzzInput. Decoder harnesses pass their
 * calls to decode_twice and demuxer harnesses pass theirs to walk_frames. Neither treats a failing
 * status as an error; they abort only when a reported byte count cannot fit the buffer it
 * describes.
 */
#include "fuzz_support.h"

#include <android/log.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace amplora::fuzz {
namespace {
constexpr int kDecodedAudioBytes = 100000;
// Enough reads to pass through every frame of a seed and of most mutations, few enough that a
// stream of tiny frames stays quick.
constexpr int kMostFramesRead = 2000;
constexpr int64_t kSeekStep = 52244900;  // the FLAC pipeline's, in 100 ns units
constexpr int kMostSeeks = 12;
}  // namespace

uint8_t FuzzInput::take_byte() {
    const std::span<const uint8_t> byte = take(1);
    return byte.empty() ? 0 : byte[0];
}

uint16_t FuzzInput::take_u16() {
    // The low byte gets its own statement because the operands of | have no fixed order: 0x34 0x12
    // gives 0x1234.
    const uint16_t low = take_byte();
    return static_cast<uint16_t>(low | (take_byte() << 8));
}

std::span<const uint8_t> FuzzInput::take(size_t count) {
    const size_t n = std::min(count, rest_.size());
    const std::span<const uint8_t> taken = rest_.first(n);
    rest_ = rest_.subspan(n);
    return taken;
}

void silence_log() { __android_log_set_minimum_priority(ANDROID_LOG_SILENT); }

FrameBuffer::FrameBuffer(int max_frm_size) {
    // Dividing the limit keeps the multiplication below from overflowing. A rejected value leaves
    // size at 0, which makes walk_frames return before its first read.
    if (max_frm_size <= 0 || max_frm_size > std::numeric_limits<int>::max() / 4) return;
    size = max_frm_size * 4;
    bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(size));
}

DecodeRecords::DecodeRecords()
    : audio_(std::make_unique_for_overwrite<unsigned char[]>(kDecodedAudioBytes)) {
    audb_.a[0] = audio_.get();
}

void DecodeRecords::hand(std::span<const uint8_t> frame) {
    bitb_.addr = const_cast<unsigned char *>(frame.data());
    bitb_.size = static_cast<int>(frame.size());
}

void DecodeRecords::decode_twice(std::span<const uint8_t> frame,
                                 const std::function<void()> &before_each,
                                 const std::function<int(SCMN_BITB *, SCMN_AUDB *)> &decode) {
    for (int call = 0; call < 2; ++call) {
        before_each();
        // Set anew for each call, since decode gets a non-const pointer to bitb_.
        hand(frame);
        if (decode(&bitb_, &audb_) != 0) continue;
        const int written = audb_.b[0];
        if (written < 0 || written > kDecodedAudioBytes) std::abort();
        // volatile keeps the compiler from dropping reads whose sum nobody uses.
        volatile unsigned sum = 0;
        for (int i = 0; i < written; ++i) sum = sum + audio_[static_cast<size_t>(i)];
    }
}

void walk_frames(const ReadFrame &read, const SeekTo &seek, int64_t duration,
                 const FrameBuffer &buffer) {
    if (buffer.size <= 0) return;
    const auto read_one = [&] {
        unsigned int parsed_bytes = 0;
        const int status = read(buffer.bytes.get(), buffer.size, &parsed_bytes);
        // Checked whatever the status, so a failing read may not overstate its bytes either.
        if (parsed_bytes > static_cast<unsigned int>(buffer.size)) std::abort();
        return status;
    };
    seek(0);
    for (int i = 0; i < kMostFramesRead && read_one() == 0; ++i) {}
    int64_t time = 0;
    // The test precedes the step, so the last seek can pass the end: a duration of 100000000 gives
    // seeks to 52244900 and 104489800.
    for (int i = 0; i < kMostSeeks && time <= duration; ++i) {
        time += kSeekStep;
        seek(time);
        read_one();
    }
    seek(duration > 0 ? duration - 1 : 0);
    read_one();
    seek(0);
    read_one();
}

}  // namespace amplora::fuzz

// Every harness but the analysis (which also starts the decoder libraries) only needs the log
// kept quiet before it runs.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *, char ***) {
    amplora::fuzz::silence_log();
    return 0;
}
