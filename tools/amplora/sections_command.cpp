// amplora sections FILE: the section map of an MP3 song (quiet parts, body, highlights) as a
// table of times and levels, from its frame headers alone.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "mp3_song_check.h"
#include "stream_facts.h"

namespace amplora_cli {
namespace {
const char *level_name(int level) {
    switch (level) {
    case 0: return "quiet";
    case 1: return "body";
    case 2: return "highlight";
    default: return "?";
    }
}
}  // namespace

int run_sections(const Options &options, std::span<char *> args) {
    char *path = args[0];
    const std::optional<StreamFacts> song = mp3_song_facts(path);
    // This check and the one for a null map come before any output, so a failed run leaves no
    // half-written JSON or table.
    if (!song) return 1;
    const StreamFacts &facts = *song;
    std::unique_ptr<int, decltype(&std::free)> map(MelvariEXE(path), &std::free);
    if (!map) return too_short(path, "a section map", kSectionMapMinFrames, facts.sample_rate);
    // The call takes no argument to say which map it means, so it follows the one that made the
    // map.
    const int count = GetMelvariFrameNum();

    if (options.json) {
        std::printf("{\"file\": %s, \"sample_rate\": %d, \"sections\": [",
                    json_string(path).c_str(), facts.sample_rate);
    } else {
        std::printf("%10s %10s %10s %10s  %s\n", "from s", "to s", "from frame", "to frame",
                    "level");
    }
    // The map holds pairs of level and end frame; a start is not stored but is the end of the
    // section before. The values 0, 100, 1, 900 with a count of 2 give quiet from 0 to 100 and
    // body from 100 to 900.
    int start = 0;
    for (int k = 0; k < count; ++k) {
        const int level = map.get()[2 * k];
        const int end = map.get()[2 * k + 1];
        if (options.json) {
            std::printf(
                "%s{\"level\": %d, \"start_frame\": %d, \"end_frame\": %d, \"start_s\": %.0f, "
                "\"end_s\": %.0f}",
                k == 0 ? "" : ", ", level, start, end, frame_seconds(start, facts.sample_rate),
                frame_seconds(end, facts.sample_rate));
        } else {
            std::printf("%10.0f %10.0f %10d %10d  %d %s\n", frame_seconds(start, facts.sample_rate),
                        frame_seconds(end, facts.sample_rate), start, end, level,
                        level_name(level));
        }
        start = end;
    }
    if (options.json) std::printf("]}\n");
    return 0;
}

}  // namespace amplora_cli
