#include "decode_lone_frame.h"

#include <algorithm>
#include <utility>

namespace amplora::codec {
namespace {

// Room for a packet's audio and the silent frame's: a WMA superframe of 15 stereo frames of
// 2048 samples, or an 8-channel AAC frame of 2048 samples, with its successor.
constexpr size_t kStagingBytes = 256 * 1024;

}  // namespace

bool LoneFrameDecoder::open(AVCodecID id, const CodecSetup &setup, std::vector<uint8_t> silent,
                            bool flush_keeps_overlap) {
    silent_ = std::move(silent);
    flush_keeps_overlap_ = flush_keeps_overlap;
    staged_.assign(kStagingBytes, 0);
    CodecSetup own = setup;
    // Decoders that drop their first output after a flush (a start-up delay) must not do it
    // here: every call starts clean, and the frame's own output is what it is decoded for.
    own.keep_every_sample = true;
    return codec_.open(id, own);
}

DecodeOutcome LoneFrameDecoder::decode(std::span<const uint8_t> in, PcmWriter &out) {
    const std::span<const uint8_t> previous = std::exchange(history_, {});
    if (previous.empty()) {
        earlier_ = {};
        return decode_alone(in, out);
    }
    return decode_after_history(previous, in, out);
}

DecodeOutcome LoneFrameDecoder::decode_after_history(std::span<const uint8_t> previous,
                                                     std::span<const uint8_t> in, PcmWriter &out) {
    DecodeOutcome outcome;
    outcome.read = static_cast<int>(in.size());
    codec_.flush();
    // The frame before only completes the overlap (and a WMA superframe's carried bits); its
    // own output is not the sampled frame's, and a refusal of it only costs exactness.
    PcmWriter discard(staged_.data(), 0);
    int ignored = 0;
    for (const std::span<const uint8_t> frame : std::exchange(earlier_, {}))
        codec_.decode(frame, discard, ignored);
    codec_.decode(previous, discard, ignored);
    const int ret = codec_.decode(in, out, outcome.frames);
    if (ret < 0) outcome.failure = failure_of_averror(ret);
    return outcome;
}

DecodeOutcome LoneFrameDecoder::decode_alone(std::span<const uint8_t> in, PcmWriter &out) {
    DecodeOutcome outcome;
    outcome.read = static_cast<int>(in.size());
    int ignored = 0;
    // An empty packet is no silent frame: FFmpeg refuses one that points at data (as ours do,
    // EINVAL on 5.1) and takes one without data as the end of the stream. Without a silent
    // frame the frame's own output is all there is.
    const bool has_silent = !silent_.empty();
    if (flush_keeps_overlap_ && has_silent) {
        codec_.flush();
        PcmWriter discard(staged_.data(), 0);
        codec_.decode(silent_, discard, ignored);
    }
    codec_.flush();

    PcmWriter stage(staged_.data(), static_cast<int>(staged_.size()));
    const int ret = codec_.decode(in, stage, outcome.frames);
    if (ret < 0) {
        outcome.failure = failure_of_averror(ret);
        return outcome;
    }
    const int64_t own = stage.samples_seen();
    if (own == 0) return outcome;  // the packet only began a frame that goes on in the next
    const int channels = stage.channels();
    const int rate = stage.sample_rate();

    // The silent frame brings out the second half of the last frame; its length is the
    // codec's frame length.
    int ret_silent = -1;
    if (has_silent) {
        if (flush_keeps_overlap_) codec_.flush();
        ret_silent = codec_.decode(silent_, stage, ignored);
    }
    const int64_t frame_length = stage.samples_seen() - own;

    int64_t first = 0, count = own;
    if (ret_silent < 0 || frame_length <= 0 || stage.channels() != channels) {
        // Without the second half, the frame's own output is the closest there is.
    } else if (own >= 2 * frame_length) {
        first = frame_length;
        count = own - frame_length;
    } else {
        first = own - frame_length / 2;
        count = frame_length;
    }
    const int64_t staged_samples = stage.bytes() / (2 * channels);
    count = std::min(count, staged_samples - first);
    if (count > 0) {
        const auto bytes = std::span<const uint8_t>(staged_).subspan(
            static_cast<size_t>(first * 2 * channels), static_cast<size_t>(count * 2 * channels));
        out.append_interleaved(bytes, channels, rate);
        outcome.lead_in = static_cast<int>(first);
    }
    return outcome;
}

}  // namespace amplora::codec
