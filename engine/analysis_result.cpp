/*
 * Maps each way an analysis can end to a fixed phrase for reports.
 */
#include "analysis_result.h"

namespace amplora {

const char *reason_text(Reason reason) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a Reason added without a phrase.
    switch (reason) {
    case Reason::kNone: return "";
    case Reason::kBadPath: return "bad path";
    case Reason::kUnsupportedEnding: return "unsupported file ending";
    case Reason::kBusy: return "another analysis is running";
    case Reason::kCannotOpen: return "cannot open the file";
    case Reason::kUnreadableStream: return "the demuxer cannot read the stream";
    case Reason::kUnsupportedCodec: return "unsupported codec";
    case Reason::kNoDecoder: return "the decoder cannot be created";
    case Reason::kNoMemory: return "out of memory";
    case Reason::kNoFrame: return "no frame measured";
    case Reason::kDecoderFailure: return "the decoder failed";
    case Reason::kSampleRateChange: return "the sample rate changed";
    case Reason::kDecodesWithoutAudio: return "too many decodes without audio";
    case Reason::kSilent: return "silent";
    }
    // Reached only by a value that is no enumerator, which the uint8_t underlying type allows.
    return "unknown";
}

}  // namespace amplora
