// amplora waveform FILE [--interval N]: a coarse outline of an MP3 song, one bar per chunk of
// N frames (100 by default), from its frame headers alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "stream_facts.h"

namespace amplora_cli {

// Options and the file may come in any order, and a repeated --interval keeps its last value. A
// song without an outline gives exit status 1 in both output forms.
int run_waveform(const Options &options, std::span<char *> args) {
    char *path = nullptr;
    int interval = 100;
    for (size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--interval") == 0) {
            // The tests run left to right, so a trailing --interval is refused before args[i + 1]
            // is read past the end.
            if (i + 1 >= args.size() || !parse_int(args[i + 1], &interval) || interval < 1) {
                return usage_error("--interval takes a whole number of frames, 1 or more");
            }
            ++i;
        } else if (path == nullptr) {
            path = args[i];
        } else {
            return usage_error("waveform takes one MP3 file");
        }
    }
    if (path == nullptr) return usage_error("waveform takes one MP3 file");

    // free() releases the outline on every return path below. Without an outline the count is 0,
    // so the loop over the values never touches the null pointer.
    std::unique_ptr<char, decltype(&std::free)> outline(MelvariWaveFormEXE(path, interval),
                                                        &std::free);
    const int count = outline ? GetMelvariWaveFormNum() : 0;
    const int first_frame = GetMelvariLowIndexPos();
    // Plain char may be signed; read as unsigned, a value can never become a negative index into
    // the bars.
    const unsigned char *values = reinterpret_cast<const unsigned char *>(outline.get());

    if (options.json) {
        std::printf("{\"file\": %s, \"first_frame\": %d, \"interval\": %d, \"values\": [",
                    json_string(path).c_str(), first_frame, interval);
        // With no outline this prints an empty list, so the JSON object is still complete and the
        // exit status tells of the failure.
        for (int j = 0; j < count; ++j) std::printf("%s%d", j == 0 ? "" : ", ", values[j]);
        std::printf("]}\n");
        return outline ? 0 : 1;
    }
    if (!outline) {
        std::printf("no waveform: %s is too short or holds no MP3 frames\n", path);
        return 1;
    }
    const StreamFacts facts = read_stream_facts(path);
    std::printf("%d chunks of %d frames from frame %d (%.0f s):\n", count, interval, first_frame,
                frame_seconds(first_frame, facts.sample_rate));
    // Eight heights of block characters; 0 (the quietest chunk) still shows as the lowest bar.
    static const char *const bars[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                       "\u2585", "\u2586", "\u2587", "\u2588"};
    for (int j = 0; j < count; ++j) {
        // Integer division maps 0..100 to the indexes 0..7: 14 gives 0, 15 gives 1, 50 gives 3,
        // and the top block needs the full 100.
        std::fputs(bars[values[j] * 7 / 100], stdout);
        if ((j + 1) % 80 == 0) std::fputc('\n', stdout);
    }
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace amplora_cli
