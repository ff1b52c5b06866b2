// WMA version 1 and 2 decoder. Its codec data is rebuilt from the creation record: version 1
// keeps samples per block and the encoder flags as two 16-bit fields, version 2 as a 32-bit
// and a 16-bit field, all little-endian.
#include "codec/decoder_history.h"
#include "codec/swma.h"
#include "decode_lone_frame.h"
#include "decoder_common.h"

namespace {
using namespace amplora::codec;

constexpr StatusCodes kWmaCodes{SWMAD_ERR_NOMEM,
                                SWMAD_ERR_UNSUPPORTED,
                                SWMAD_ERR_INVALID_ARG,
                                SWMAD_ERR_INVALID_BITSTREAM,
                                SWMAD_ERR_NO_SYNCWORD,
                                SWMAD_ERR_UNEXPECTED,
                                SWMAD_ERR_NEED_MORE_BITSTREAM,
                                SWMAD_ERR_UNKNOWN,
                                SWMAD_ERR_BAD_CRC};

constexpr int kWmaV1Tag = 0x160;
constexpr int kWmaV2Tag = 0x161;
constexpr uint32_t kBitReservoirFlag = 0x0002;

void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Payloads lie far apart: each is decoded alone, as decode_lone_frame.h describes.
class WmaDecoder {
public:
    bool open(const SWMAD_INIT_DSC *dsc) {
        if (dsc == nullptr || dsc->nch < 1 || dsc->nch > 2 || dsc->hz <= 0 || dsc->avg_bytes <= 0 ||
            dsc->blk_align <= 0)
            return false;
        CodecSetup setup;
        AVCodecID id;
        const auto samples_per_block = static_cast<uint32_t>(dsc->blk_smpls);
        const auto flags = static_cast<uint32_t>(dsc->enc_opt);
        if (dsc->format_tag == kWmaV1Tag) {
            id = AV_CODEC_ID_WMAV1;
            put_le(setup.extradata, samples_per_block, 2);
            put_le(setup.extradata, flags, 2);
        } else if (dsc->format_tag == kWmaV2Tag) {
            id = AV_CODEC_ID_WMAV2;
            put_le(setup.extradata, samples_per_block, 4);
            put_le(setup.extradata, flags, 2);
        } else {
            return false;
        }
        setup.sample_rate = dsc->hz;
        setup.channels = dsc->nch;
        setup.bit_rate = int64_t{dsc->avg_bytes} * 8;
        setup.block_align = dsc->blk_align;
        block_align_ = dsc->blk_align;
        // Silence: with the bit reservoir, a superframe header counting one frame that starts
        // at once, then no channel coded; without it, no channel coded. The decoder's flush
        // resets the reservoir but not the overlap.
        std::vector<uint8_t> silent(static_cast<size_t>(dsc->blk_align), 0);
        if ((flags & kBitReservoirFlag) != 0) silent[0] = 0x02;
        return codec_.open(id, setup, std::move(silent), true);
    }

    void set_history(std::span<const uint8_t> frame) { codec_.set_history(frame); }

    DecodeOutcome decode(std::span<const uint8_t> in, PcmWriter &out) {
        DecodeOutcome outcome;
        if (in.size() < static_cast<size_t>(block_align_)) {
            codec_.set_history({});
            outcome.failure = Failure::kNeedMoreBitstream;
            return outcome;
        }
        return codec_.decode(in, out);
    }

private:
    LoneFrameDecoder codec_;
    int block_align_ = 0;
};

}  // namespace

extern "C" {
SWMAD swmad_create(SWMAD_INIT_DSC *dsc, void *) { return create_decoder<WmaDecoder>(dsc); }

int swmad_decode(SWMAD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SWMAD_STAT *stat) {
    return run_decode_call<WmaDecoder>(dec, bitb, audb, stat, kWmaCodes);
}

void swmad_delete(SWMAD dec) { delete static_cast<WmaDecoder *>(dec); }

int swmad_set_history(SWMAD dec, const unsigned char *frame, int size) {
    return set_decoder_history<WmaDecoder>(dec, frame, size, kWmaCodes);
}
}
