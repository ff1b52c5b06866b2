// Times the Layer III header search over one whole song, and the MP3 pipeline's first-half
// scan with a decoder that does no work, so both figures are the scan's own cost (file reads,
// seeks and header tests; the page cache is warm after the first run).
//
//   header_search_bench SONG.mp3 [RUNS]
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "bench_timing.h"
#include "media_buffers.h"
#include "mp3_header_analysis/frame_header_search.h"
#include "mp3_header_analysis/mpeg_header.h"
#include "scripted_codec.h"
#include "song_bench_args.h"

// The engine's log lines cost nothing here; only the scan is timed.
extern "C" int __android_log_print(int, const char *, const char *, ...) { return 0; }

namespace {

using amplora::bench::time_runs;
using amplora::bench::Timing;

// Walks every frame header from the end of the ID3v2 tag to the end of the file, as the
// header-only analyses do; returns the number of frames.
int walk_all_frames(char *path) {
    const int ID3EndPoint = MelvariInit(path);
    std::FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr) return -1;
    std::fseek(fp, 0, SEEK_END);
    const int size = static_cast<int>(std::ftell(fp));
    std::fseek(fp, ID3EndPoint, SEEK_SET);
    amplora::FrameHeaderSearch search(fp, size, ID3EndPoint);
    int frames = 0;
    while (search.find_next()) {
        ++frames;
        search.skip_frame(amplora::mp3_frame_length(search.header()));
    }
    std::fclose(fp);
    return frames;
}

}  // namespace

int main(int argc, char **argv) {
    std::optional<amplora::bench::SongBenchArgs> args =
        amplora::bench::song_bench_args(argc, argv, 200);
    if (!args) return 2;
    std::string &path = args->path;
    const int runs = args->runs;

    const int frames = walk_all_frames(path.data());
    if (frames <= 0) {
        std::fprintf(stderr, "%s: no Layer III frame found\n", path.c_str());
        return 1;
    }
    const Timing search = time_runs(runs, [&] { walk_all_frames(path.data()); });
    std::printf("header search, whole song: %d frames; per song min %.3f ms, median %.3f ms; "
                "%.2f M frames/s (median)\n",
                frames, search.min_ms, search.median_ms, frames / search.median_ms / 1000.0);

    std::vector<unsigned char> decoded(SCMN_AUDB_CAPACITY);
    audb.a[0] = decoded.data();
    amplora::scripted::reset();
    vedur_autovolume_from_pcm(path.data(), 200);
    const size_t decodes = amplora::scripted::calls_named("smp123d_decode").size();
    const Timing pipeline = time_runs(runs, [&] {
        amplora::scripted::reset();
        vedur_autovolume_from_pcm(path.data(), 200);
    });
    audb.a[0] = nullptr;
    std::printf("mp3 pipeline, first-half scan with %zu no-op decodes: per song min %.3f ms, "
                "median %.3f ms\n",
                decodes, pipeline.min_ms, pipeline.median_ms);
    return 0;
}
