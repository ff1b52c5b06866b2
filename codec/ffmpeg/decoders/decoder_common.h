// What the four decoders share: one FFmpeg decoder context with its reused packet, packet data
// buffer and frame,
// and the shape of one decode call of the codec interface (argument checks, output record,
// status record, status code).
#ifndef AMPLORA_CODEC_DECODER_COMMON_H
#define AMPLORA_CODEC_DECODER_COMMON_H

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "codec/scmn_audb.h"
#include "codec/scmn_bitb.h"
#include "decode_pcm_writer.h"
#include "decode_status.h"
#include "support/ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace amplora::codec {

// Stream facts a decoder is configured with, beyond what its frames carry.
struct CodecSetup {
    int sample_rate = 0;
    int channels = 0;
    int64_t bit_rate = 0;
    int block_align = 0;
    std::vector<uint8_t> extradata;
    int err_recognition = 0;         // AV_EF_* flags
    bool keep_every_sample = false;  // no start-up samples dropped by libavcodec
    bool quiet = false;  // the caller feeds incomplete data on purpose: keep FFmpeg's complaints
                         // out of the log
};

class FfmpegDecoder {
public:
    FfmpegDecoder() = default;
    FfmpegDecoder(const FfmpegDecoder &) = delete;
    FfmpegDecoder &operator=(const FfmpegDecoder &) = delete;

    // False when FFmpeg lacks the decoder or refuses the configuration.
    bool open(AVCodecID id, const CodecSetup &setup) { return prepare(id, setup) && ready(); }

    // What open() does but FFmpeg's own start of the decoder (avcodec_open2, which builds the
    // decoder's static tables the first time in a process): that is left to the first use, so
    // that a process that never decodes never pays for it. For a decoder whose start depends
    // on nothing but the setup given here: only running out of memory can then make it fail.
    bool prepare(AVCodecID id, const CodecSetup &setup);

    // Starts the prepared decoder unless it is started; false when FFmpeg refused, then and on
    // every later call.
    bool ready();
    // Why ready() failed: FFmpeg's error.
    int start_error() const { return start_error_; }

    // Forgets everything earlier packets left behind (overlap, bit reservoir).
    void flush() {
        if (ready()) avcodec_flush_buffers(context_.get());
    }

    // Decodes one packet and appends every frame it gives to `out`. Returns 0 or the first
    // FFmpeg error; `frames` counts the frames appended.
    int decode(std::span<const uint8_t> packet, PcmWriter &out, int &frames);

private:
    enum class Start { kNotPrepared, kPending, kStarted, kRefused };

    // Holds a copy of the input, padded, as a buffer FFmpeg can take a reference to instead of
    // a copy of its own; reused while FFmpeg holds no reference to it.
    bool stage_input(std::span<const uint8_t> packet);

    Start start_ = Start::kNotPrepared;
    int start_error_ = 0;
    support::CodecContextPtr context_;
    support::PacketPtr packet_;
    support::BufferPtr input_;
    support::FramePtr frame_;
};

// What one decode call came to.
struct DecodeOutcome {
    Failure failure = Failure::kNone;
    int read = 0;         // compressed bytes consumed
    int frames = 0;       // codec frames decoded
    int lead_in = 0;      // samples per channel of the decoded frames left out before a[0]
    int stream_rate = 0;  // the rate the status record reports, when not the output's
};

// The decoders keep in audb.data[kLeadInSlot] where the audio at a[0] starts: samples per
// channel after the start of the first frame handed in. A frame decoded alone may be reported
// from a later point than its start (see each decoder); measurement tools align with it.
inline constexpr int kLeadInSlot = 0;

// Argument checks shared by every decode call; Failure::kNone when the call can go ahead.
Failure check_call(const SCMN_BITB *bitb, const SCMN_AUDB *audb, const void *stat);

// Writes the record fields every decoder fills after a call.
void publish_audio(const DecodeOutcome &outcome, const PcmWriter &out, SCMN_AUDB &audb);

template <class Stat>
void publish_stat(const DecodeOutcome &outcome, const PcmWriter &out, Stat &stat) {
    const bool ok = outcome.failure == Failure::kNone;
    stat.fa = ok && out.bytes() > 0;
    stat.read = ok ? outcome.read : 0;
    stat.fn = outcome.frames;
    if constexpr (requires { stat.hz; })
        stat.hz = outcome.stream_rate != 0 ? outcome.stream_rate : out.sample_rate();
    if constexpr (requires { stat.nch; }) stat.nch = out.channels();
    if constexpr (requires { stat.bits; }) stat.bits = 16;
}

// One decode call of the codec interface, for a decoder class with
//   DecodeOutcome decode(std::span<const uint8_t> input, PcmWriter &out);
template <class Decoder, class Stat>
int run_decode_call(void *handle, SCMN_BITB *bitb, SCMN_AUDB *audb, Stat *stat,
                    const StatusCodes &codes) {
    if (handle == nullptr) return codes.of(Failure::kInvalidArgument);
    const Failure refused = check_call(bitb, audb, stat);
    if (refused != Failure::kNone) {
        // A history handed over belongs to this call, refused or not.
        if constexpr (requires(Decoder & d) { d.set_history(std::span<const uint8_t>{}); })
            static_cast<Decoder *>(handle)->set_history({});
        if (audb != nullptr) audb->b[0] = 0;
        if (stat != nullptr) *stat = Stat{};
        return codes.of(refused);
    }
    PcmWriter out(audb->a[0], SCMN_AUDB_CAPACITY);
    const std::span<const uint8_t> input(bitb->addr, static_cast<size_t>(bitb->size));
    DecodeOutcome outcome;
    try {
        outcome = static_cast<Decoder *>(handle)->decode(input, out);
    } catch (const std::bad_alloc &) {
        outcome.failure = Failure::kNoMemory;
    }
    publish_audio(outcome, out, *audb);
    publish_stat(outcome, out, *stat);
    return codes.of(outcome.failure);
}

// The optional call that hands a decoder what came before its next frame (decoder_history.h).
template <class Decoder>
int set_decoder_history(void *handle, const unsigned char *bytes, int size,
                        const StatusCodes &codes) {
    if (handle == nullptr || size < 0 || (size > 0 && bytes == nullptr))
        return codes.of(Failure::kInvalidArgument);
    static_cast<Decoder *>(handle)->set_history(
        std::span<const uint8_t>(bytes, static_cast<size_t>(size)));
    return 0;
}

// Creation shared by the four: a handle, or null when the decoder cannot be set up.
template <class Decoder, class Config> void *create_decoder(const Config &config) {
    try {
        auto decoder = std::make_unique<Decoder>();
        if (!decoder->open(config)) return nullptr;
        return decoder.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace amplora::codec

#endif
