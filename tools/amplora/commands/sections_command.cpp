// amplora sections FILE: the section map of an MP3 song (quiet parts, body, highlights) as a
// table of times and levels, from its frame headers alone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "json_text.h"
#include "mp3_song_check.h"
#include "stream_facts.h"

namespace amplora::cli {
namespace {
// Gives a level outside 0 to 2 a "?" instead of failing; the table prints the number beside it, so
// the value is still readable.
const char *level_name(int level) {
    switch (level) {
    case 0: return "quiet";
    case 1: return "body";
    case 2: return "highlight";
    default: return "?";
    }
}

// Whole seconds, rounded as the table's %.0f rounds them.
int64_t whole_seconds(double seconds) { return static_cast<int64_t>(std::nearbyint(seconds)); }
}  // namespace

// The map is a flat array of pairs, a level and the frame where its section ends. Starts are not
// stored: the first section starts at frame 0 and each later one at the end before it. Pairs 0,
// 400, 1, 9000 thus give quiet from 0 to 400 and body from 400 to 9000.
int run_sections(const Options &options, std::span<char *> args) {
    char *path = args[0];
    const std::optional<StreamFacts> song = mp3_song_facts(path);
    if (!song) return 1;
    const StreamFacts &facts = *song;
    std::unique_ptr<int, decltype(&std::free)> map(MelvariEXE(path), &std::free);
    if (!map) return too_short(path, "a section map", kSectionMapMinFrames, facts.sample_rate);
    // This call takes no argument, so it must follow the analysis whose map it counts; it counts
    // pairs, not ints.
    const int count = GetMelvariFrameNum();

    Json map_json = Json::object();
    if (options.json) {
        put_path(map_json, path);
        map_json["sample_rate"] = facts.sample_rate;
        map_json["sections"] = Json::array();
    } else {
        std::printf("%10s %10s %10s %10s  %s\n", "from s", "to s", "from frame", "to frame",
                    "level");
    }
    int start = 0;
    for (int k = 0; k < count; ++k) {
        const int level = map.get()[2 * k];
        const int end = map.get()[2 * k + 1];
        if (options.json) {
            Json section = Json::object();
            section["level"] = level;
            section["start_frame"] = start;
            section["end_frame"] = end;
            // Halves go to the even second in the default rounding mode: 2.5 gives 2 and 3.5 gives
            // 4.
            section["start_s"] = whole_seconds(frame_seconds(start, facts.sample_rate));
            section["end_s"] = whole_seconds(frame_seconds(end, facts.sample_rate));
            map_json["sections"].push_back(std::move(section));
        } else {
            std::printf("%10.0f %10.0f %10d %10d  %d %s\n", frame_seconds(start, facts.sample_rate),
                        frame_seconds(end, facts.sample_rate), start, end, level,
                        level_name(level));
        }
        start = end;
    }
    // The table is printed row by row, but the JSON goes out as one object once every section is
    // in it.
    if (options.json) std::printf("%s\n", spaced_json_text(map_json).c_str());
    return 0;
}

}  // namespace amplora::cli
