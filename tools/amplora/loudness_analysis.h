// The loudness figure of one file, exactly as the Java app gets it: the same busy guard,
// decoded-audio buffer and analysis, without a JVM. The decoder libraries must be started.
#ifndef AMPLORA_TOOLS_LOUDNESS_ANALYSIS_H
#define AMPLORA_TOOLS_LOUDNESS_ANALYSIS_H

#include <string>

namespace amplora_cli {

int loudness_figure(const std::string &path);

}  // namespace amplora_cli

#endif
