// amplora waveform FILE [--interval N]: a coarse outline of an MP3 song, one bar per chunk of
// N frames (100 by default), from its frame headers alone.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "json_text.h"
#include "mp3_song_check.h"
#include "stream_facts.h"

namespace amplora::cli {

int run_waveform(const Options &options, std::span<char *> args) {
    char *path = args[0];
    const int interval = options.interval;

    const std::optional<StreamFacts> song = mp3_song_facts(path);
    if (!song) return 1;
    std::unique_ptr<char, decltype(&std::free)> outline(MelvariWaveFormEXE(path, interval),
                                                        &std::free);
    if (!outline) return too_short(path, "a waveform", kWaveformMinFrames, song->sample_rate);
    const int count = GetMelvariWaveFormNum();
    const int first_frame = GetMelvariLowIndexPos();
    const unsigned char *values = reinterpret_cast<const unsigned char *>(outline.get());

    if (options.json) {
        Json outline_json = Json::object();
        put_path(outline_json, path);
        outline_json["first_frame"] = first_frame;
        outline_json["interval"] = interval;
        Json &bar_values = outline_json["values"] = Json::array();
        for (int j = 0; j < count; ++j) bar_values.push_back(static_cast<int>(values[j]));
        std::printf("%s\n", spaced_json_text(outline_json).c_str());
        return 0;
    }
    std::printf("%d chunks of %d frames from frame %d (%.0f s):\n", count, interval, first_frame,
                frame_seconds(first_frame, song->sample_rate));
    // Eight heights of block characters; 0 (the quietest chunk) still shows as the lowest bar.
    static const char *const bars[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                       "\u2585", "\u2586", "\u2587", "\u2588"};
    for (int j = 0; j < count; ++j) {
        std::fputs(bars[values[j] * 7 / 100], stdout);
        if ((j + 1) % 80 == 0) std::fputc('\n', stdout);
    }
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace amplora::cli
