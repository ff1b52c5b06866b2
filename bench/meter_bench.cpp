// The gain measurement's meters beside libebur128 on the same decoded audio, in one process:
// loudness, range and sample peak by the one-pass meter and by a libebur128 state, and the true
// peak by the search and by a libebur128 state fed every sample, each beside the decode itself,
// with the share of blocks the search interpolated. The smallest time of five runs of each.
// Usage: meter_bench SONG...
#include <ebur128.h>

#include <cstdio>
#include <vector>

#include "audio_source.h"
#include "bench_timing.h"
#include "channel_map.h"
#include "loudness_meter.h"
#include "loudness_state_ptr.h"
#include "true_peak_search.h"

namespace {

using amplora::bench::time_runs;
using amplora::gain::LoudnessStatePtr;

// Must be at least 1: time_runs hands its times to summary, which reads the first element of the
// sorted series.
constexpr int kRuns = 5;
// Fed in pieces of a decoder's frame, as the measurement is.
constexpr size_t kPiece = 1152;

// One decoded song held whole in memory, so the meters are timed on ready samples with no decoding
// inside their figures. The samples are interleaved, channels floats to a frame.
struct Song {
    std::vector<float> samples;
    unsigned long rate = 0;
    size_t channels = 0;
    std::vector<int> types;
};

// Fills the song and the time of opening, decoding and storing it. decode_ms is written even when
// the result is false.
bool decode(const char *path, Song &song, double &decode_ms) {
    bool ok = false;
    // One run only, because the lambda appends to song.samples: a second would store the song
    // twice. With a single time, the minimum is that time.
    decode_ms =
        time_runs(1, [&] {
            amplora::gain::AudioSource source;
            // Leaves only the lambda; ok stays false and decode reports the failure.
            if (!source.open(path)) return;
            song.rate = static_cast<unsigned long>(source.format().sample_rate);
            song.channels = static_cast<size_t>(source.format().channels);
            song.types = amplora::gain::loudness_channel_types(source.layout());
            ok = source.decode([&](const float *samples, size_t frames, double) {
                song.samples.insert(song.samples.end(), samples, samples + frames * song.channels);
                return true;
            });
        }).min_ms;
    // Samples being present also means channels is not zero, since zero channels would append
    // nothing; in_pieces divides by that count.
    return ok && !song.samples.empty();
}

// Calls add with a pointer and a frame count for each piece in order, the last one shorter: 3000
// frames go out as 1152, 1152 and 696.
template <typename Add> void in_pieces(const Song &song, Add &&add) {
    const size_t frames = song.samples.size() / song.channels;
    for (size_t at = 0; at < frames; at += kPiece) {
        // Positions count frames but the vector holds floats, so the second piece of a stereo song
        // starts at float 2304.
        add(song.samples.data() + at * song.channels, std::min(kPiece, frames - at));
    }
}

// Gives libebur128 the same channel types the one-pass meter receives, in place of its default
// map, so both weight the channels alike.
LoudnessStatePtr reference_state(const Song &song, int mode) {
    LoudnessStatePtr state(ebur128_init(static_cast<unsigned>(song.channels), song.rate, mode));
    // The state is tested first, so a failed ebur128_init skips the loop.
    for (size_t c = 0; state && c < song.types.size(); ++c)
        ebur128_set_channel(state.get(), static_cast<unsigned>(c), song.types[c]);
    return state;
}

}  // namespace

int main(int argc, char **argv) {
    std::printf("%-28s %8s | %8s %8s %6s | %8s %8s %6s %7s\n", "song", "decode", "libebur", "meter",
                "ratio", "tp libeb", "search", "ratio", "interp");
    for (int i = 1; i < argc; ++i) {
        Song song;
        double decode_ms = 0.0;
        if (!decode(argv[i], song, decode_ms)) {
            std::fprintf(stderr, "%s: cannot decode\n", argv[i]);
            continue;
        }
        const double libebur128_ms =
            time_runs(kRuns, [&] {
                // Built anew inside the timed run, because a state accumulates whatever it is fed;
                // its set-up therefore counts in the time, as the meter's does below.
                LoudnessStatePtr state = reference_state(song, EBUR128_MODE_I | EBUR128_MODE_LRA |
                                                                   EBUR128_MODE_SAMPLE_PEAK);
                in_pieces(song, [&](const float *samples, size_t frames) {
                    ebur128_add_frames_float(state.get(), samples, frames);
                });
                double lufs = 0.0, range = 0.0;
                // The figures are discarded, but the queries belong in the time: libebur128 does
                // the gating over the whole song when asked.
                ebur128_loudness_global(state.get(), &lufs);
                ebur128_loudness_range(state.get(), &range);
            }).min_ms;
        const double meter_ms = time_runs(kRuns, [&] {
                                    amplora::gain::LoudnessMeter meter(song.rate, song.types, true);
                                    in_pieces(song, [&](const float *samples, size_t frames) {
                                        meter.add(samples, frames);
                                    });
                                    amplora::gain::Loudness loudness;
                                    // Counterpart of the two libebur128 queries above, so both
                                    // sides are timed up to finished figures.
                                    amplora::gain::combined_loudness({&meter}, loudness);
                                }).min_ms;
        // No query at the end: libebur128 updates its true peak while frames are added.
        const double true_peak_ms = time_runs(kRuns, [&] {
                                        LoudnessStatePtr state =
                                            reference_state(song, EBUR128_MODE_TRUE_PEAK);
                                        in_pieces(song, [&](const float *samples, size_t frames) {
                                            ebur128_add_frames_float(state.get(), samples, frames);
                                        });
                                    }).min_ms;
        // Declared outside the lambda to outlive the runs; each run overwrites them with its
        // counts for the same song.
        size_t blocks = 0, interpolated = 0;
        const double search_ms = time_runs(kRuns, [&] {
                                     amplora::gain::TruePeakSearch search(
                                         song.rate, static_cast<unsigned>(song.channels));
                                     in_pieces(song, [&](const float *samples, size_t frames) {
                                         search.add(samples, frames);
                                     });
                                     double peak = 0.0;
                                     search.finish(peak);
                                     blocks = search.blocks();
                                     interpolated = search.blocks_interpolated();
                                 }).min_ms;
        const char *name = argv[i];
        // Moves past each slash in turn, so "music/a/song.mp3" prints as "song.mp3" and a path
        // without one prints whole.
        for (const char *c = argv[i]; *c != '\0'; ++c) {
            if (*c == '/') name = c + 1;
        }
        // Ratios are ours over libebur128's, so 30 ms against 60 ms prints 0.50. With 25 of 1000
        // blocks interpolated the last column shows 2.5%; no blocks gives 0.0 instead of dividing
        // by zero.
        std::printf("%-28s %8.1f | %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f %6.1f%%\n", name,
                    decode_ms, libebur128_ms, meter_ms, meter_ms / libebur128_ms, true_peak_ms,
                    search_ms, search_ms / true_peak_ms,
                    blocks > 0
                        ? 100.0 * static_cast<double>(interpolated) / static_cast<double>(blocks)
                        : 0.0);
    }
    // Songs that could not be decoded are named on stderr and do not change the exit status.
    return 0;
}
