// The four format pipelines behind vedur_autovolume_from_pcm. Each returns the loudness figure
// of the file, or 0 with the reason, and releases everything it acquired before it returns.
#ifndef AMPLORA_PIPELINES_H
#define AMPLORA_PIPELINES_H

#include "analysis_result.h"

namespace amplora {
AnalysisResult run_mp3_pipeline(char *filename);
AnalysisResult run_aac_pipeline(char *filename);
AnalysisResult run_flac_pipeline(char *filename);
AnalysisResult run_wma_pipeline(char *filename);
}  // namespace amplora

#endif
