// amplora region FILE [--quarter Q] [--frames N]: the mean frame gain of N frames (100 by
// default) from quarter Q of an MP3 song (0 start, 2 middle, 4 end; 1 by default).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "json_text.h"
#include "mp3_song_check.h"
#include "stream_facts.h"

namespace amplora::cli {

int run_region(const Options &options, std::span<char *> args) {
    char *path = args[0];
    const int quarter = options.quarter;
    const int frames = options.frames;

    const std::optional<StreamFacts> song = mp3_song_facts(path);
    if (!song) return 1;
    const StreamFacts &facts = *song;
    const int offset = SMP3GetExactPt(path, quarter, facts.song_length, facts.sample_rate,
                                      facts.frame_length, facts.id3_end);
    if (offset < 0) return file_failed(path, "its quarter points lie past what an int can hold");
    const double loudness = AutoVolumeRegionEXE(path, offset, frames);
    // 0 when fewer than `frames` frames follow the offset (a song's frames have gains above 0).
    if (loudness <= 0.0) {
        return file_failed(path, "too short for a region of " + std::to_string(frames) +
                                     " frames from quarter " + std::to_string(quarter) + " (byte " +
                                     std::to_string(offset) + ")");
    }
    if (options.json) {
        Json region = Json::object();
        put_path(region, path);
        region["quarter"] = quarter;
        region["frames"] = frames;
        region["offset"] = offset;
        region["region_loudness"] = loudness;
        std::printf("%s\n", spaced_json_text(region).c_str());
    } else {
        std::printf("%.2f\t%s (quarter %d, %d frames from byte %d)\n", loudness, path, quarter,
                    frames, offset);
    }
    return 0;
}

}  // namespace amplora::cli
