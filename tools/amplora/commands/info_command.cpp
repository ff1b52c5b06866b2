// amplora info FILE: stream facts of an MP3 song and its loudness from the frame gains,
// without decoding.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "json_text.h"
#include "mp3_song_check.h"
#include "stream_facts.h"

namespace amplora::cli {

// Returns 0 once the facts are printed and 1 for a file that fails; args[0] is read unchecked, so
// the caller must pass at least one operand.
int run_info(const Options &options, std::span<char *> args) {
    char *path = args[0];
    // Comes before the other header functions because it prints the reason for a bad path itself,
    // and because the quarter points below are computed from its facts, whose frame_length is
    // above 0 here.
    const std::optional<StreamFacts> song = mp3_song_facts(path);
    if (!song) return 1;
    const StreamFacts &facts = *song;
    const double gain_loudness = AmploraEXE(path);
    int quarter_offsets[5] = {};
    // Five points for four quarters, both ends included: q = 0 is the start, 2 the middle, 4 the
    // end. `region` makes the same call for its one quarter, so these are the offsets it measures
    // from.
    for (int q = 0; q <= 4; ++q) {
        quarter_offsets[q] = SMP3GetExactPt(path, q, facts.song_length, facts.sample_rate,
                                            facts.frame_length, facts.id3_end);
    }

    if (options.json) {
        Json facts_json = Json::object();
        put_path(facts_json, path);
        facts_json["audio_start"] = facts.id3_end;
        facts_json["sample_rate"] = facts.sample_rate;
        facts_json["frame_length"] = facts.frame_length;
        facts_json["song_length_s"] = facts.song_length;
        facts_json["gain_loudness"] = gain_loudness;
        // Must stay a reference: pushing into a copy would leave the array in facts_json empty.
        Json &offsets = facts_json["quarter_offsets"] = Json::array();
        for (const int offset : quarter_offsets) offsets.push_back(offset);
        std::printf("%s\n", spaced_json_text(facts_json).c_str());
        return 0;
    }
    std::printf("file:            %s\n", path);
    std::printf("audio starts at: byte %d\n", facts.id3_end);
    std::printf("sample rate:     %d Hz\n", facts.sample_rate);
    std::printf("first frame:     %d bytes\n", facts.frame_length);
    std::printf("song length:     %d s (estimated from the first frame)\n", facts.song_length);
    std::printf("gain loudness:   %.2f (0..255, from the frame gains)\n", gain_loudness);
    std::printf("quarter points:  bytes %d, %d, %d, %d, %d\n", quarter_offsets[0],
                quarter_offsets[1], quarter_offsets[2], quarter_offsets[3], quarter_offsets[4]);
    return 0;
}

}  // namespace amplora::cli
