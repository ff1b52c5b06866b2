// What one analysis gives inside the library: the figure, and why it is what it is when no
// figure could be had. The exported functions hand out the figure alone; the command-line tool
// takes the reason too, so that it never has to guess why a file gave 0.
#ifndef AMPLORA_ANALYSIS_RESULT_H
#define AMPLORA_ANALYSIS_RESULT_H

#include <cstdint>

namespace amplora {

// One value per way an analysis can end without a figure, plus kSilent: a run that measured
// its frames and whose levels average below 1, a true figure of 0.
enum class Reason : uint8_t {
    kNone,                 // the figure is the run's measurement
    kBadPath,              // no path, or one shorter than four bytes
    kUnsupportedEnding,    // the last three characters name no supported format
    kBusy,                 // refused by the busy guard
    kCannotOpen,           // the file, or its callback table, cannot be opened
    kUnreadableStream,     // the demuxer refused the file, or it holds no usable stream
    kUnsupportedCodec,     // a stream the decoder is never created for (WMA 10 Pro, lossless, ...)
    kNoDecoder,            // the decoder cannot be created
    kNoMemory,             // a buffer of the run cannot be allocated
    kNoFrame,              // no frame was measured: none found, or too few for the stride
    kDecoderFailure,       // the decoder failed before any level was measured
    kSampleRateChange,     // a decoded frame's rate differs from the stream's
    kDecodesWithoutAudio,  // more than 5000 decode calls gave no audio (the logs' "exception of
                           // length")
    kSilent,               // frames were measured and their levels average below 1
};

struct AnalysisResult {
    int figure = 0;
    Reason reason = Reason::kNone;
    // errno of the failed open for kCannotOpen, when the open said why; 0 otherwise.
    int open_error = 0;
};

// A short phrase for reports: "cannot open the file", "no frame measured", ...; "" for kNone.
const char *reason_text(Reason reason);

}  // namespace amplora

#endif
