// Times the whole-song header analyses (MelvariEXE, the section map; MelvariWaveFormEXE, the
// outline; the C AmploraEXE, the gain loudness: each a header scan, curves and chunks) beside
// plain reads of the same file through stdio, in 64 KiB blocks and in the blocks the header
// search reads, in the same run, so each ratio shows what the header walk costs against just
// reading the bytes (page cache warm after the first run).
//
//   melvari_bench SONG.mp3 [RUNS]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amplora/amplora.h"
#include "bench_timing.h"
#include "mp3_header_analysis/block_file_reader.h"
#include "song_bench_args.h"

// The two threshold lines cost nothing here; only the analysis is timed.
extern "C" int __android_log_print(int, const char *, const char *, ...) { return 0; }

namespace {

using amplora::bench::summary;
using amplora::bench::time_once;
using amplora::bench::Timing;

constexpr size_t kPlainBlockBytes = 64 * 1024;
constexpr size_t kSearchBlockBytes = amplora::BlockFileReader::kDefaultBlockBytes;

// Bytes read in blocks the size of `block`; the sum keeps the reads from being optimised away.
long read_whole_file(const char *path, std::vector<unsigned char> &block, unsigned &checksum) {
    std::FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr) return -1;
    long total = 0;
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), fp)) > 0;) {
        total += static_cast<long>(n);
        checksum += block[0];
    }
    std::fclose(fp);
    return total;
}

// Entries of the section map, freed at once.
int section_map_entries(char *path) {
    int *map = MelvariEXE(path);
    const int entries = GetMelvariFrameNum();
    std::free(map);
    return entries;
}

}  // namespace

int main(int argc, char **argv) {
    std::optional<amplora::bench::SongBenchArgs> args =
        amplora::bench::song_bench_args(argc, argv, 100);
    if (!args) return 2;
    std::string &path = args->path;
    const int runs = args->runs;

    unsigned checksum = 0;
    // Allocated once, so that the reads pay for nothing but reading.
    std::vector<unsigned char> plain_block(kPlainBlockBytes), search_block(kSearchBlockBytes);
    const long bytes = read_whole_file(path.c_str(), plain_block, checksum);
    const int entries = section_map_entries(path.data());
    if (bytes <= 0 || entries <= 0) {
        std::fprintf(stderr, "%s: no section map (%ld bytes, %d entries)\n", path.c_str(), bytes,
                     entries);
        return 1;
    }
    // Interleaved, so all see the same machine state.
    std::vector<double> melvari_ms, waveform_ms, loudness_ms, read_ms, search_block_read_ms;
    for (int i = 0; i < runs; ++i) {
        melvari_ms.push_back(time_once([&] { section_map_entries(path.data()); }));
        waveform_ms.push_back(time_once([&] { std::free(MelvariWaveFormEXE(path.data(), 100)); }));
        loudness_ms.push_back(time_once([&] { (void)AmploraEXE(path.data()); }));
        read_ms.push_back(time_once([&] { read_whole_file(path.c_str(), plain_block, checksum); }));
        search_block_read_ms.push_back(
            time_once([&] { read_whole_file(path.c_str(), search_block, checksum); }));
    }
    const Timing read = summary(read_ms);
    const Timing search_block_read = summary(search_block_read_ms);
    std::printf("file: %s, %ld bytes, section map of %d entries\n", path.c_str(), bytes, entries);
    std::printf("stdio read, %3zu KiB:   min %8.3f ms, median %8.3f ms  (checksum %u)\n",
                kPlainBlockBytes / 1024, read.min_ms, read.median_ms, checksum);
    std::printf("stdio read, %3zu KiB:   min %8.3f ms, median %8.3f ms  (the search's blocks)\n",
                kSearchBlockBytes / 1024, search_block_read.min_ms, search_block_read.median_ms);
    const auto row = [&](const char *name, std::vector<double> ms) {
        const Timing t = summary(std::move(ms));
        std::printf("%-22s min %8.3f ms, median %8.3f ms, ratio to the reads %.2f and %.2f "
                    "(median), %.2f and %.2f (min)\n",
                    name, t.min_ms, t.median_ms, t.median_ms / read.median_ms,
                    t.median_ms / search_block_read.median_ms, t.min_ms / read.min_ms,
                    t.min_ms / search_block_read.min_ms);
    };
    row("MelvariEXE:", std::move(melvari_ms));
    row("MelvariWaveFormEXE:", std::move(waveform_ms));
    row("AmploraEXE (C):", std::move(loudness_ms));
    return 0;
}
