// MP3 decoder for frames sampled far apart. A sampled frame borrows from the frames before it:
// its main data may start in the bit reservoir of earlier frames, and each granule overlap-adds
// with the one before. When the caller hands the bytes before the frame (decoder_history.h),
// the decoder starts clean a few frames earlier, at the frames that hold what the sampled one
// borrows, and reports the sampled frame's own audio exactly as a decode of the whole stream
// gives it.
//
// Without those bytes, every call starts from a clean decoder, decodes the frames in the bytes
// given, and reports one frame's length of audio from the first granule that decodes exactly
// (see decode_mp3_window.h). When no granule decodes exactly, the closest audio is reported:
// the part of a granule whose own data and overlap are at hand that the short filter bank
// history leaves untouched. When not even that is there, the bytes hold no audio that can be
// told: none is reported, and the caller samples the next frame.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "codec/decoder_history.h"
#include "codec/smp123.h"
#include "decode_mp3_window.h"
#include "decoder_common.h"

namespace {
using namespace amplora::codec;

constexpr StatusCodes kMp3Codes{SMP123D_ERR_NOMEM,
                                SMP123D_ERR_UNSUPPORTED,
                                SMP123D_ERR_INVALID_ARG,
                                SMP123D_ERR_INVALID_BITSTREAM,
                                SMP123D_ERR_NO_SYNCWORD,
                                SMP123D_ERR_UNEXPECTED,
                                SMP123D_ERR_NEED_MORE_BITSTREAM,
                                SMP123D_ERR_UNKNOWN,
                                SMP123D_ERR_BAD_CRC};

class Mp3Decoder {
public:
    bool open(const SMP123D_INIT_DSC *) {
        CodecSetup setup;
        setup.quiet = true;  // the first frames of each call lack their reservoir on purpose
        cut_frame_.assign(kMp3MaxFrameLength, 0);
        joined_.assign(kMaxHistoryBytes + kMp3MaxFrameLength, 0);
        chain_marks_.assign(kMaxHistoryBytes, 0);
        // Started at the first frame to decode: a file with none (an empty one, one that
        // is no MP3) never builds the decoder's tables.
        return codec_.prepare(AV_CODEC_ID_MP3, setup);
    }

    void set_history(std::span<const uint8_t> bytes) { history_ = bytes; }

    DecodeOutcome decode(std::span<const uint8_t> in, PcmWriter &out) {
        const std::span<const uint8_t> history = std::exchange(history_, {});
        DecodeOutcome outcome;
        const auto first = parse_mp3_header(in);
        if (!first) {
            outcome.failure = Failure::kNoSyncword;
            return outcome;
        }
        if (in.size() < static_cast<size_t>(first->length)) {
            outcome.failure = Failure::kNeedMoreBitstream;
            return outcome;
        }
        if (!codec_.ready()) {
            outcome.failure = failure_of_averror(codec_.start_error());
            return outcome;
        }
        // Only the sampled frame counts as consumed: the caller goes on from the frame right
        // after it, so its frame count stays true and it never has to hunt for a header in the
        // middle of a frame; the frames after it served as context only.
        outcome.read = first->length;
        if (decode_after_history(history, in.first(static_cast<size_t>(first->length)), *first, out,
                                 outcome)) {
            return outcome;
        }

        const Mp3Window window = plan_mp3_window(in, *first, first->granules);
        if (window.sample_count <= 0) return outcome;
        codec_.flush();
        out.set_window(window.first_sample, window.sample_count);
        size_t offset = 0;
        for (int k = 0; k < window.frames; ++k) {
            const int ret = codec_.decode(frame_bytes(in, offset, window, k), out, outcome.frames);
            // A frame FFmpeg refuses ends the call with what came before it, all of which
            // is in place; when that is nothing, no audio is reported.
            if (ret < 0) break;
            offset += static_cast<size_t>(window.frame_length[static_cast<size_t>(k)]);
        }
        outcome.lead_in = window.first_sample;
        return outcome;
    }

private:
    // More history than this is never needed: the reservoir and two frames of the longest kind.
    static constexpr size_t kMaxHistoryBytes = 4096;

    // The sampled frame decoded after the lead-in frames its audio rests on. False when the
    // history holds no frame that chains to it although the frame draws on earlier data; the
    // frame is then decoded without the history.
    bool decode_after_history(std::span<const uint8_t> history, std::span<const uint8_t> frame,
                              const Mp3Header &header, PcmWriter &out, DecodeOutcome &outcome) {
        if (history.empty()) return false;
        history = history.last(std::min(history.size(), kMaxHistoryBytes));
        const std::span<const uint8_t> bytes = join(history, frame);
        const auto lead_in = plan_mp3_lead_in(bytes, history.size(), header, chain_marks_);
        if (!lead_in && mp3_main_data_begin(frame, header) > 0) return false;

        codec_.flush();
        // Nothing of the lead-in frames goes out; how much they gave is counted, not assumed,
        // so a lead-in frame FFmpeg refuses cannot shift the sampled frame's audio.
        out.set_window(out.samples_seen(), 0);
        int ignored = 0;
        if (lead_in) {
            size_t at = lead_in->first_frame_at;
            for (int k = 0; k < lead_in->frames; ++k) {
                const auto length =
                    static_cast<size_t>(parse_mp3_header(bytes.subspan(at))->length);
                codec_.decode(bytes.subspan(at, length), out, ignored);
                at += length;
            }
        }
        out.set_window(out.samples_seen(), std::numeric_limits<int64_t>::max());
        // A sampled frame FFmpeg refuses gives no audio, and the caller samples the next one.
        codec_.decode(frame, out, outcome.frames);
        outcome.lead_in = 0;
        return true;
    }

    // The history and the frame as one run of bytes: as they are when the caller keeps them
    // side by side, else copied together.
    std::span<const uint8_t> join(std::span<const uint8_t> history,
                                  std::span<const uint8_t> frame) {
        if (history.data() + history.size() == frame.data())
            return std::span<const uint8_t>(history.data(), history.size() + frame.size());
        std::memcpy(joined_.data(), history.data(), history.size());
        std::memcpy(joined_.data() + history.size(), frame.data(), frame.size());
        return std::span<const uint8_t>(joined_.data(), history.size() + frame.size());
    }

    // Frame k of the window at `offset`: as it is, completed with zeros when the bytes given
    // end inside it (the plan only reports its granules whose data lies before the cut), or
    // emptied of its granule data when that lies wholly before the bytes given.
    std::span<const uint8_t> frame_bytes(std::span<const uint8_t> in, size_t offset,
                                         const Mp3Window &window, int k) {
        const auto length = static_cast<size_t>(window.frame_length[static_cast<size_t>(k)]);
        const size_t present = std::min(in.size() - offset, length);
        const int reach_back = window.empty_reaching_back[static_cast<size_t>(k)];
        if (present == length && reach_back < 0) return in.subspan(offset, present);
        std::memcpy(cut_frame_.data(), in.data() + offset, present);
        std::fill(cut_frame_.begin() + static_cast<std::ptrdiff_t>(present), cut_frame_.end(), 0);
        if (reach_back >= 0) {
            const auto header = parse_mp3_header(std::span<const uint8_t>(cut_frame_.data(), 4));
            uint8_t *side = cut_frame_.data() + header->side_info_at;
            std::fill(side, side + header->side_info_size(), 0);
            // main_data_begin, the side information's first field, from its top bit on; every
            // other field stays 0.
            const int spare_bits = 16 - amplora::mpeg::main_data_begin_bits(header->mpeg1);
            side[0] = static_cast<uint8_t>((reach_back << spare_bits) >> 8);
            side[1] = static_cast<uint8_t>((reach_back << spare_bits) & 0xFF);
        }
        return std::span<const uint8_t>(cut_frame_.data(), length);
    }

    FfmpegDecoder codec_;
    std::vector<uint8_t> cut_frame_;
    std::vector<uint8_t> joined_;
    std::vector<uint8_t> chain_marks_;
    std::span<const uint8_t> history_;
};

}  // namespace

extern "C" {
SMP123D smp123d_create(SMP123D_INIT_DSC *dsc, void *) { return create_decoder<Mp3Decoder>(dsc); }

int smp123d_decode(SMP123D dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SMP123D_STAT *stat) {
    return run_decode_call<Mp3Decoder>(dec, bitb, audb, stat, kMp3Codes);
}

void smp123d_delete(SMP123D dec) { delete static_cast<Mp3Decoder *>(dec); }

int smp123d_set_history(SMP123D dec, const unsigned char *bytes, int size) {
    return set_decoder_history<Mp3Decoder>(dec, bytes, size, kMp3Codes);
}
}
