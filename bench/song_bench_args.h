// The command line of the benchmarks that time one song: SONG [RUNS].
#ifndef AMPLORA_BENCH_SONG_BENCH_ARGS_H
#define AMPLORA_BENCH_SONG_BENCH_ARGS_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace amplora::bench {

struct SongBenchArgs {
    std::string path;
    int runs;
};

// Nothing, after printing the usage, when no song is named; RUNS is at least 1.
inline std::optional<SongBenchArgs> song_bench_args(int argc, char **argv, int default_runs) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SONG.mp3 [RUNS]\n", argv[0]);
        return std::nullopt;
    }
    return SongBenchArgs{argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : default_runs};
}

}  // namespace amplora::bench

#endif
