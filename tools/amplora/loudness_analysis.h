// The loudness figure of one file, exactly as the Java app gets it: the same busy guard,
// decoded-audio buffer and analysis, without a JVM. The decoder libraries must be started.
#ifndef AMPLORA_TOOLS_LOUDNESS_ANALYSIS_H
#define AMPLORA_TOOLS_LOUDNESS_ANALYSIS_H

#include <string>

#include "scan_result.h"

namespace amplora_cli {

int loudness_figure(const std::string &path);

// The scan's result for one file: its figure, and an error for a file that could not be read.
ScanResult analyse_loudness(const std::string &path);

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

}  // namespace amplora_cli

#endif
