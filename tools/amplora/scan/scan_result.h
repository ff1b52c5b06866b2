// What the scan of one file gives.
#ifndef AMPLORA_TOOLS_SCAN_RESULT_H
#define AMPLORA_TOOLS_SCAN_RESULT_H

#include <optional>
#include <string>

#include "gain_result.h"

namespace amplora::cli {

enum class ScanStatus { kOk, kNoFigure, kError };

struct ScanResult {
    int figure = 0;
    ScanStatus status = ScanStatus::kError;
    std::string reason;   // why the file failed, or why it has no figure; empty when ok
    bool cached = false;  // taken from the cache, not analysed in this run
    // What the gain command found; unset for the loudness figure, and for a song whose
    // measurement failed before it had a format.
    std::optional<amplora::gain::GainResult> gain;
    // Failed because this host cannot open the file for reading (a missing mount, a file
    // removed, no permission): the fault of the place it ran, not of the song.
    bool unreadable = false;
};

// "ok", "no-figure", "error": the names in every report and in the cache.
const char *status_name(ScanStatus status);

// The status a figure from the library stands for.
inline ScanStatus status_of_figure(int figure) {
    return figure > 0 ? ScanStatus::kOk : ScanStatus::kNoFigure;
}

}  // namespace amplora::cli

#endif
