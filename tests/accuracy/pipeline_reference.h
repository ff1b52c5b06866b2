// The analysis through the real pipelines beside a full libavcodec decode of the same frames.
// A program that uses this is linked with --wrap=smp123d_decode, --wrap=saacd_decode,
// --wrap=sflacd_decode and --wrap=swmad_decode: every decode call of the engine then passes
// here, which finds the frame the call was handed among the file's frames by its bytes and
// takes that frame's audio from the full decode. Run twice, the analysis gives its own figure,
// then (with every call's output replaced by the full decode's audio of the same frame) the
// figure of the same sampled frames, stored in the same slots.
#ifndef AMPLORA_TESTS_PIPELINE_REFERENCE_H
#define AMPLORA_TESTS_PIPELINE_REFERENCE_H

#include <string>
#include <vector>

namespace amplora::test {

struct PipelineComparison {
    int ours = 0;  // the analysis' figure, without the format's offset (0 stays 0)
    int full = 0;  // the same, with the full decode's audio of each sampled frame
    std::vector<int> our_levels, full_levels;  // peak level per decoded frame
    int unmatched = 0;                         // decode calls whose frame was not found in the file
    double last_sampled = 0;  // seconds from the start of the song to the last frame decoded
    double length = 0;        // seconds of audio in the full decode
};

// Analyses `path` both ways with vedur_autovolume_from_pcm. Throws when the file cannot be
// read by libavformat.
PipelineComparison compare_with_full_decode(const std::string &path);

}  // namespace amplora::test

#endif
