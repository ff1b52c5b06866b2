// The analysis entry point: the loudness figure of one file, chosen by its extension.
#ifndef AMPLORA_AUTOVOLUME_H
#define AMPLORA_AUTOVOLUME_H

#include "amplora/amplora.h"
#include "analysis_result.h"

namespace amplora {
// vedur_autovolume_from_pcm with the reason beside the figure; the same log, line for line.
AnalysisResult analyse_by_ending(char *filename);
}  // namespace amplora

#endif
