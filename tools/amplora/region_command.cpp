// amplora region FILE [--quarter Q] [--frames N]: the mean frame gain of N frames (100 by
// default) from quarter Q of an MP3 song (0 start, 2 middle, 4 end; 1 by default).
#include <cstdio>
#include <cstring>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "stream_facts.h"

namespace amplora_cli {

// Accepts the path and the options in any order, then turns the quarter into a byte offset and
// measures the frames from there.
int run_region(const Options &options, std::span<char *> args) {
    char *path = nullptr;
    int quarter = 1;
    int frames = 100;
    for (size_t i = 0; i < args.size(); ++i) {
        // Points at the variable an option sets, or is null for anything else: with "--frames 50"
        // the 50 goes straight into frames.
        int *target = std::strcmp(args[i], "--quarter") == 0  ? &quarter
                      : std::strcmp(args[i], "--frames") == 0 ? &frames
                                                              : nullptr;
        if (target != nullptr) {
            // The bound is tested first, so an option in last place never reads past the
            // arguments.
            if (i + 1 >= args.size() || !parse_int(args[i + 1], target)) {
                return usage_error(std::string(args[i]) + " takes a whole number");
            }
            // Steps over the value, which the next turn would otherwise take for the path.
            ++i;
        } else if (path == nullptr) {
            path = args[i];
        } else {
            return usage_error("region takes one MP3 file");
        }
    }
    if (path == nullptr) return usage_error("region takes one MP3 file");
    if (quarter < 0 || quarter > 4) return usage_error("--quarter is 0, 1, 2, 3 or 4");
    if (frames < 1) return usage_error("--frames is 1 or more");

    const StreamFacts facts = read_stream_facts(path);
    // These values stand when there is no sample rate: the result is still printed, with offset -1
    // and loudness 0, and the exit status is 1.
    int offset = -1;
    double loudness = 0.0;
    if (facts.sample_rate > 0) {
        offset = SMP3GetExactPt(path, quarter, facts.song_length, facts.sample_rate,
                                facts.frame_length, facts.id3_end);
        loudness = AutoVolumeRegionEXE(path, offset, frames);
    }
    if (options.json) {
        std::printf("{\"file\": %s, \"quarter\": %d, \"frames\": %d, \"offset\": %d, "
                    "\"region_loudness\": %.6f}\n",
                    json_string(path).c_str(), quarter, frames, offset, loudness);
    } else {
        std::printf("%.2f\t%s (quarter %d, %d frames from byte %d)\n", loudness, path, quarter,
                    frames, offset);
    }
    return loudness > 0.0 ? 0 : 1;
}

}  // namespace amplora_cli
