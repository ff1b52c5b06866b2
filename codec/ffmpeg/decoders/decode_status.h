// Why a decode call failed, and how each decoder's status table spells it.
#ifndef AMPLORA_CODEC_DECODE_STATUS_H
#define AMPLORA_CODEC_DECODE_STATUS_H

namespace amplora::codec {

enum class Failure {
    None,
    NoMemory,
    Unsupported,
    InvalidArgument,
    InvalidBitstream,
    NoSyncword,
    Unexpected,
    NeedMoreBitstream,
    BadCrc,
    Unknown,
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
        case Failure::None: return 0;
        case Failure::NoMemory: return no_memory;
        case Failure::Unsupported: return unsupported;
        case Failure::InvalidArgument: return invalid_argument;
        case Failure::InvalidBitstream: return invalid_bitstream;
        case Failure::NoSyncword: return no_syncword;
        case Failure::Unexpected: return unexpected;
        case Failure::NeedMoreBitstream: return need_more_bitstream;
        case Failure::BadCrc: return bad_crc;
        case Failure::Unknown: break;
        }
        return unknown;
    }
};

// FFmpeg's error codes in our terms.
Failure failure_of_averror(int averror);

}  // namespace amplora::codec

#endif
