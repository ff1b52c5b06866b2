// The work of the three entry points, free of JNI so that the command-line tool runs exactly
// the same guard, buffer life and driver as the Java app.
#ifndef AMPLORA_GUARDED_ANALYSIS_H
#define AMPLORA_GUARDED_ANALYSIS_H

#include <cstdint>

#include "analysis_result.h"

namespace amplora {

// Where an admitted call gets its path from.
class PathSource {
public:
    virtual ~PathSource() = default;
    // False for a missing (null) path.
    virtual bool present() const = 0;
    // A new heap copy of the path (released with free), or null when it cannot be made.
    virtual char *copy() = 0;
};

using Analysis = int (*)(char *filename, int intervalVal);

// AmploraInit and AmploraRelease: start or stop the four decoder libraries. Both return 0.
int start_decoder_libraries();
int stop_decoder_libraries();

// AmploraEXE: the busy guard, the decoded-audio buffer of one call, the path copy and the
// analysis. A call admitted while an earlier analysis still runs (after the guard re-opened
// itself) waits for that analysis to finish before it touches any shared state.
int run_guarded_analysis(PathSource &path, Analysis analyse);

// The same call with the library's own analysis (vedur_autovolume_from_pcm), the same log line
// for line, handing back the reason beside the figure: kBusy for a refused call, kBadPath for a
// missing path, kNoMemory for a path that cannot be copied, else the analysis's own.
AnalysisResult run_guarded_file_analysis(PathSource &path);

// checkCompleteLib (1 idle, 0 busy), read under the lock that guards it, as the call's first
// log line reads it: the one safe way to look at the guard while calls may be running.
int16_t guard_value();

}  // namespace amplora

#endif
