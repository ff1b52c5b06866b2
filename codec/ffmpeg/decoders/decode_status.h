// Why a decode call failed, and how each decoder's status table spells it.
#ifndef AMPLORA_CODEC_DECODE_STATUS_H
#define AMPLORA_CODEC_DECODE_STATUS_H

namespace amplora::codec {

enum class Failure {
    kNone,
    kNoMemory,
    kUnsupported,
    kInvalidArgument,
    kInvalidBitstream,
    kNoSyncword,
    kUnexpected,
    kNeedMoreBitstream,
    kBadCrc,
    kUnknown,
};

// One decoder's negative codes; a decoder without a code of its own for a failure gives the
// nearest one it has.
struct StatusCodes {
    int no_memory;
    int unsupported;
    int invalid_argument;
    int invalid_bitstream;
    int no_syncword;
    int unexpected;
    int need_more_bitstream;
    int unknown;
    int bad_crc;

    int of(Failure failure) const {
        switch (failure) {
        case Failure::kNone: return 0;
        case Failure::kNoMemory: return no_memory;
        case Failure::kUnsupported: return unsupported;
        case Failure::kInvalidArgument: return invalid_argument;
        case Failure::kInvalidBitstream: return invalid_bitstream;
        case Failure::kNoSyncword: return no_syncword;
        case Failure::kUnexpected: return unexpected;
        case Failure::kNeedMoreBitstream: return need_more_bitstream;
        case Failure::kBadCrc: return bad_crc;
        case Failure::kUnknown: break;
        }
        return unknown;
    }
};

// FFmpeg's error codes in our terms.
Failure failure_of_averror(int averror);

}  // namespace amplora::codec

#endif
