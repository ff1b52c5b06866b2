// What all four format pipelines share around their decode calls.
#ifndef AMPLORA_PIPELINE_COMMON_H
#define AMPLORA_PIPELINE_COMMON_H

#include <span>

#include "peak_level.h"
#include "status_messages.h"

namespace amplora {

// Decode calls without audio that a run tolerates; one more ends it with 0.
inline constexpr int kRetryLimit = 5000;

// The handle printed as an integer in the decode trace lines, as on the 32-bit device where a
// handle and an int have the same size.
int handle_as_int(const void *handle);

// Logs a decode call that failed or consumed nothing, then the decoder's status line (or
// `otherwise` for a code the table does not list).
void log_decode_failure(std::span<const StatusLine> decoder_table, int ret, const char *otherwise);

// Allocates a run's gains array for mMaxFrames levels, with its log lines.
bool allocate_run_gains(FrameGains &gains);

}  // namespace amplora

#endif
