// The four format pipelines behind vedur_autovolume_from_pcm. Each returns the loudness figure
// of the file, or 0, and releases everything it acquired before it returns.
#ifndef AMPLORA_PIPELINES_H
#define AMPLORA_PIPELINES_H

namespace amplora {
int run_mp3_pipeline(char *filename);
int run_aac_pipeline(char *filename);
int run_flac_pipeline(char *filename);
int run_wma_pipeline(char *filename);
}  // namespace amplora

#endif
