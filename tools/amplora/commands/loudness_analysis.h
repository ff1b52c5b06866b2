// The loudness figure of one file, exactly as the Java app gets it: the same busy guard,
// decoded-audio buffer and analysis, without a JVM. The decoder libraries must be started.
#ifndef AMPLORA_TOOLS_LOUDNESS_ANALYSIS_H
#define AMPLORA_TOOLS_LOUDNESS_ANALYSIS_H

#include <string>

#include "scan_result.h"

namespace amplora::cli {

int loudness_figure(const std::string &path);

// The scan of one file: its figure, and for a 0 the library's reason. A file the library could
// not open is an error of the scan (with the system's words for it), not a song without a
// figure.
ScanResult scan_one_file(const std::string &path);

// The decoder libraries, started for the life of this object. A scan starts them before it
// forks its workers, so that whatever starting them costs is paid once, and every worker
// inherits them ready.
class DecoderLibraries {
public:
    DecoderLibraries();
    ~DecoderLibraries();
    DecoderLibraries(const DecoderLibraries &) = delete;
    DecoderLibraries &operator=(const DecoderLibraries &) = delete;
};

}  // namespace amplora::cli

#endif
