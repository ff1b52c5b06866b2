// FLAC decoder. Each frame header names its own sample rate, bit depth and channel count, so
// the decoder needs no stream header and every frame decodes exactly on its own, however far
// from the one before.
#include "codec/sflac.h"
#include "decoder_common.h"
#include "flac_sync_crc.h"

namespace {
using namespace amplora::codec;

constexpr StatusCodes kFlacCodes{SFLACD_ERR_NOMEM,
                                 SFLACD_ERR_UNSUPPORTED,
                                 SFLACD_ERR_INVALID_ARG,
                                 SFLACD_ERR_INVALID_BITSTREAM,
                                 SFLACD_ERR_NO_SYNCWORD,
                                 SFLACD_ERR_UNEXPECTED,
                                 SFLACD_ERR_NEED_MORE_BITSTREAM,
                                 SFLACD_ERR_UNKNOWN,
                                 SFLACD_ERR_BAD_CRC};

class FlacDecoder {
public:
    bool open(const SFLACD_INIT_DSC *) {
        CodecSetup setup;
        // A damaged frame must fail rather than give noise: check both CRCs and stop at errors.
        setup.err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
        return codec_.open(AV_CODEC_ID_FLAC, setup);
    }

    DecodeOutcome decode(std::span<const uint8_t> in, PcmWriter &out) {
        DecodeOutcome outcome;
        if (in.size() < amplora::codec::kSyncBytes || !amplora::codec::is_frame_sync(in.data())) {
            outcome.failure = Failure::kNoSyncword;
            return outcome;
        }
        // FFmpeg checks the CRC-16 too, but reports a mismatch as invalid data, like any other
        // damage.
        if (!amplora::codec::crc16_closes(in)) {
            outcome.failure = Failure::kBadCrc;
            return outcome;
        }
        outcome.failure = failure_of_averror(codec_.decode(in, out, outcome.frames));
        outcome.read = static_cast<int>(in.size());
        return outcome;
    }

private:
    FfmpegDecoder codec_;
};

}  // namespace

extern "C" {
SFLACD sflacd_create(SFLACD_INIT_DSC *dsc, void *) { return create_decoder<FlacDecoder>(dsc); }

int sflacd_decode(SFLACD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SFLACD_STAT *stat) {
    return run_decode_call<FlacDecoder>(dec, bitb, audb, stat, kFlacCodes);
}

void sflacd_delete(SFLACD dec) { delete static_cast<FlacDecoder *>(dec); }
}
