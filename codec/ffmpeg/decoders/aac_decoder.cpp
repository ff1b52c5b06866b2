// AAC decoder. Set up from the stream's sample rate and channel count alone (an AAC-LC
// AudioSpecificConfig built from them); frames that keep their ADTS header configure
// themselves as well.
//
// A stream with spectral band replication (HE-AAC, with or without parametric stereo) carries
// it implicitly: its headers give the core rate, and only its frames' extension data tell that
// each frame decodes to 2048 samples a channel at twice that rate. The decoder is created with
// the core rate, as the stream's headers give it, and reports that rate for such a stream, as
// a decoder that honours the rate it was created with does; the audio it hands out is the
// frame's own output at the doubled rate, as a full decode of the file has it.
#include <array>
#include <utility>
#include <vector>

#include "aac_bit_writer.h"
#include "aac_recent_frames.h"
#include "aac_stream_config.h"
#include "codec/decoder_history.h"
#include "codec/saac.h"
#include "decode_lone_frame.h"
#include "decoder_common.h"

namespace {
using namespace amplora::codec;
using amplora::codec::BitWriter;

constexpr StatusCodes kAacCodes{SAACD_ERR_NOMEM,
                                SAACD_ERR_UNSUPPORTED,
                                SAACD_ERR_INVALID_ARG,
                                SAACD_ERR_INVALID_BITSTREAM,
                                SAACD_ERR_INVALID_BITSTREAM,
                                SAACD_ERR_UNEXPECTED,
                                SAACD_ERR_NEED_MORE_BITSTREAM,
                                SAACD_ERR_UNKNOWN,
                                SAACD_ERR_BAD_CRC};

constexpr int kAacLowComplexity = 2;  // audio object type

// The channel configuration of a channel count (0: none, its frames must carry one).
int channel_configuration(int channels) { return channels <= 6 ? channels : channels == 8 ? 7 : 0; }

// A raw data block of silence for the channel configuration: each element carries one long
// window with no scale factor bands, so it adds nothing and leaves no overlap of its own.
std::vector<uint8_t> silent_raw_data_block(int channels) {
    enum : uint32_t { kSce = 0, kCpe = 1, kLfe = 3, kEnd = 7 };
    static constexpr std::array<std::array<uint32_t, 5>, 8> kElements{{
        {},
        {kSce, kEnd},
        {kCpe, kEnd},
        {kSce, kCpe, kEnd},
        {kSce, kCpe, kSce, kEnd},
        {kSce, kCpe, kCpe, kEnd},
        {kSce, kCpe, kCpe, kLfe, kEnd},
        {kSce, kCpe, kCpe, kCpe, kLfe},  // then kEnd
    }};
    const int configuration = channel_configuration(channels);
    if (configuration == 0) return {};
    BitWriter bits;
    const auto silent_channel = [&bits] {
        bits.put(100, 8);  // global gain: any value, no band uses it
        bits.put(0, 1 + 2 + 1 + 6 +
                        1);  // reserved, only-long window, sine shape, max_sfb 0, no prediction
        bits.put(0, 3);      // no pulse, TNS or gain control data
    };
    std::array<uint32_t, 4> tags{};
    for (const uint32_t element : kElements[static_cast<size_t>(configuration)]) {
        if (element == kEnd) break;
        bits.put(element, 3);
        bits.put(tags[element]++, 4);
        if (element == kCpe) bits.put(0, 1);  // no common window
        silent_channel();
        if (element == kCpe) silent_channel();
    }
    bits.put(kEnd, 3);
    return bits.take();
}

// Frames lie far apart: each is decoded alone, as decode_lone_frame.h describes.
class AacDecoder {
public:
    bool open(const SAACD_INIT_DSC *dsc) {
        if (dsc == nullptr || dsc->hz <= 0 || dsc->nch <= 0) return false;
        created_rate_ = dsc->hz;
        CodecSetup setup;
        setup.sample_rate = dsc->hz;
        setup.channels = dsc->nch;
        if (channel_configuration(dsc->nch) != 0)
            setup.extradata = amplora::codec::aac_audio_specific_config(
                kAacLowComplexity, dsc->hz, channel_configuration(dsc->nch));
        // The decoder's flush clears the overlap, so no silent frame is needed before. A
        // channel count without a channel configuration (7, or more than 8) has no silent
        // frame: such a stream is still decoded (its frames carry their own configuration),
        // without the silent step.
        setup_ = setup;
        return codec_.open(AV_CODEC_ID_AAC, setup, silent_raw_data_block(dsc->nch), false);
    }

    void set_history(std::span<const uint8_t> frame) {
        history_ = frame;
        codec_.set_history(frame);
    }
    DecodeOutcome decode(std::span<const uint8_t> in, PcmWriter &out) {
        const std::span<const uint8_t> history = std::exchange(history_, {});
        if (!history.empty() && has_band_replication(history)) hand_earlier_frames(history, in);
        DecodeOutcome outcome = codec_.decode(in, out);
        // Band replication doubles the core rate exactly; any other rate is the stream's own
        // and is reported as it is.
        if (out.sample_rate() == 2 * created_rate_) outcome.stream_rate = created_rate_;
        return outcome;
    }

private:
    // Whether the stream's frames carry band replication, learnt once from the first frame
    // handed over that gives audio, on a decoder of its own so that the one that decodes the
    // sampled frames sees the same calls as for any other stream.
    bool has_band_replication(std::span<const uint8_t> frame) {
        if (!band_replication_known_) {
            FfmpegDecoder probe;
            std::vector<uint8_t> audio(kProbeBytes);
            PcmWriter out(audio.data(), static_cast<int>(audio.size()));
            int frames = 0;
            // A frame that gives no audio tells nothing: the next one handed over is asked.
            band_replication_known_ = probe.open(AV_CODEC_ID_AAC, setup_) &&
                                      probe.decode(frame, out, frames) == 0 && out.bytes() > 0;
            band_replication_ = band_replication_known_ && out.sample_rate() == 2 * created_rate_;
        }
        return band_replication_;
    }

    // The frames the demuxer delivered before `history`, where this library's demuxer still
    // holds them (aac_recent_frames.h).
    void hand_earlier_frames(std::span<const uint8_t> history, std::span<const uint8_t> next) {
        const size_t found = aac_frames_before(history, next, earlier_);
        for (size_t i = 0; i < found; ++i) earlier_spans_[i] = earlier_[i];
        codec_.set_earlier(std::span(earlier_spans_).first(found));
    }

    // One 8-channel frame of 2048 samples.
    static constexpr size_t kProbeBytes = 8 * 2048 * 2;
    // Two frames before the one handed over: measured, with them a frame with band replication
    // decodes as in a full decode, up to the noise generator's phase.
    static constexpr size_t kEarlierFrames = 2;

    LoneFrameDecoder codec_;
    CodecSetup setup_;
    int created_rate_ = 0;
    bool band_replication_known_ = false;
    bool band_replication_ = false;
    std::span<const uint8_t> history_;
    std::array<std::vector<uint8_t>, kEarlierFrames> earlier_;
    std::array<std::span<const uint8_t>, kEarlierFrames> earlier_spans_;
};

}  // namespace

extern "C" {
SAACD saacd_create(SAACD_INIT_DSC *dsc, void *) { return create_decoder<AacDecoder>(dsc); }

int saacd_decode(SAACD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SAACD_STAT *stat) {
    return run_decode_call<AacDecoder>(dec, bitb, audb, stat, kAacCodes);
}

void saacd_delete(SAACD dec) { delete static_cast<AacDecoder *>(dec); }

int saacd_set_history(SAACD dec, const unsigned char *frame, int size) {
    return set_decoder_history<AacDecoder>(dec, frame, size, kAacCodes);
}
}
