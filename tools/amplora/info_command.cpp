// amplora info FILE: stream facts of an MP3 song and its loudness from the frame gains,
// without decoding.
#include <cstdio>
#include <optional>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "mp3_song_check.h"
#include "stream_facts.h"

namespace amplora_cli {

// Gathers every figure first, then prints them as one JSON line or as text. The caller must pass
// at least one path; only the first is used.
int run_info(const Options &options, std::span<char *> args) {
    char *path = args[0];
    const std::optional<StreamFacts> song = mp3_song_facts(path);
    // Returns before any output, so stdout stays empty for a file that yields no facts.
    if (!song) return 1;
    const StreamFacts &facts = *song;
    const double gain_loudness = AmploraEXE(path);
    int quarter_offsets[5] = {};
    // Four quarters have five bounding points, so q runs from 0 to 4 inclusive and fills the whole
    // array.
    for (int q = 0; q <= 4; ++q) {
        quarter_offsets[q] = SMP3GetExactPt(path, q, facts.song_length, facts.sample_rate,
                                            facts.frame_length, facts.id3_end);
    }

    // The format has no quotes around the file's %s, so json_string has to supply them along with
    // the escapes. Its temporary string lives until printf returns.
    if (options.json) {
        std::printf(
            "{\"file\": %s, \"audio_start\": %d, \"sample_rate\": %d, \"frame_length\": %d, "
            "\"song_length_s\": %d, \"gain_loudness\": %.6f, \"quarter_offsets\": [%d, %d, %d, "
            "%d, %d]}\n",
            json_string(path).c_str(), facts.id3_end, facts.sample_rate, facts.frame_length,
            facts.song_length, gain_loudness, quarter_offsets[0], quarter_offsets[1],
            quarter_offsets[2], quarter_offsets[3], quarter_offsets[4]);
        return 0;
    }
    std::printf("file:            %s\n", path);
    std::printf("audio starts at: byte %d\n", facts.id3_end);
    std::printf("sample rate:     %d Hz\n", facts.sample_rate);
    std::printf("first frame:     %d bytes\n", facts.frame_length);
    std::printf("song length:     %d s (estimated from the first frame)\n", facts.song_length);
    // Rounded to 2 decimals for reading; the JSON form keeps 6.
    std::printf("gain loudness:   %.2f (0..255, from the frame gains)\n", gain_loudness);
    std::printf("quarter points:  bytes %d, %d, %d, %d, %d\n", quarter_offsets[0],
                quarter_offsets[1], quarter_offsets[2], quarter_offsets[3], quarter_offsets[4]);
    return 0;
}

}  // namespace amplora_cli
