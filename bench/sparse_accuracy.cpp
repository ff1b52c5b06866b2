// How close the figure comes to the audio that is really there, measured through the real
// pipelines. Each song is analysed twice by vedur_autovolume_from_pcm with our codec library:
// once as it is, and once with the output of every decode call replaced by the full libavcodec
// decode of the frame that call was handed (found among the file's frames by its bytes). Both
// runs sample the same frames and store them in the same slots, so the two figures (printed
// without the format's offset) differ only by how the sampled frames decode. Per sampled frame
// it also compares the two peak levels. The last lines give, per master, the spread of the
// figure across that master's MP3 encodings (songs named MASTER__ENCODING.mp3).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <android/log.h>

#include "pipeline_reference.h"

namespace {

struct Row {
    std::string song;
    size_t frames = 0;
    double within_2 = 0, mean_diff = 0;
    int ours = 0, full = 0, unmatched = 0;
    double last_sampled = 0, length = 0;
};

Row measure(const std::string &path) {
    const amplora::test::PipelineComparison c = amplora::test::compare_with_full_decode(path);
    Row row;
    row.song = path.substr(path.find_last_of('/') + 1);
    row.ours = c.ours;
    row.full = c.full;
    row.unmatched = c.unmatched;
    row.last_sampled = c.last_sampled;
    row.length = c.length;
    const std::vector<int> &ours = c.our_levels, &theirs = c.full_levels;
    row.frames = ours.size();
    size_t close = 0;
    double diff = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        close += std::abs(ours[i] - theirs[i]) <= 2;
        diff += std::abs(ours[i] - theirs[i]);
    }
    if (!ours.empty()) {
        row.within_2 = 100.0 * static_cast<double>(close) / static_cast<double>(ours.size());
        row.mean_diff = diff / static_cast<double>(ours.size());
    }
    return row;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sparse_accuracy SONG.mp3|.aac|.flac|.wma ...\n");
        return 2;
    }
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    std::printf(
        "| song | sampled | last sampled at | within 2 | mean abs diff | figure | full decode, "
        "same frames |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::map<std::string, std::vector<Row>> mp3_by_master;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        try {
            const Row row = measure(path);
            std::printf("| %s | %zu | %.1f of %.1f s | %.1f%% | %.2f | %d | %d |%s\n",
                        row.song.c_str(), row.frames, row.last_sampled, row.length, row.within_2,
                        row.mean_diff, row.ours, row.full,
                        row.unmatched > 0 ? " (frames not found in the file)" : "");
            const size_t split = row.song.find("__");
            if (split != std::string::npos && row.song.ends_with(".mp3"))
                mp3_by_master[row.song.substr(0, split)].push_back(row);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        }
    }
    std::printf("\n| master | MP3 encodings | spread of the figure | spread, full decode |\n");
    std::printf("|---|---|---|---|\n");
    for (const auto &[master, rows] : mp3_by_master) {
        const auto [lo, hi] = std::minmax_element(
            rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.ours < b.ours; });
        const auto [flo, fhi] = std::minmax_element(
            rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.full < b.full; });
        std::printf("| %s | %zu | %d | %d |\n", master.c_str(), rows.size(), hi->ours - lo->ours,
                    fhi->full - flo->full);
    }
    return 0;
}
