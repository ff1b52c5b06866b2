// The audio proof of a tagged copy beside the full gain measurement of the same song, in one
// process: for each song, the proof of the song against a byte copy of itself (both read by
// FFmpeg's demuxer, every audio packet compared) and measure_song(path, full), run in turns,
// RUNS times each, their medians and the proof's share of the measurement's time. The proof is
// meant to cost at most 10 % of the full measurement.
// Usage: audio_proof_bench [--runs N] COPY_DIR SONG...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_proof.h"
#include "bench_timing.h"
#include "song_meter.h"

namespace {

struct Figures {
    double proof_ms = 0.0;
    double full_ms = 0.0;
};

class ReadOnlyFd {
public:
    explicit ReadOnlyFd(const std::string &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFd() {
        if (fd_ >= 0) close(fd_);
    }
    ReadOnlyFd(const ReadOnlyFd &) = delete;
    ReadOnlyFd &operator=(const ReadOnlyFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Times one song; false (said on stderr) when it cannot be measured or proven.
bool bench_song(const std::string &song, const std::string &copy, int runs, Figures &figures) {
    std::filesystem::copy_file(song, copy, std::filesystem::copy_options::overwrite_existing);
    const ReadOnlyFd song_fd(song);
    const ReadOnlyFd copy_fd(copy);
    if (song_fd.get() < 0 || copy_fd.get() < 0) {
        std::fprintf(stderr, "%s: cannot open\n", song.c_str());
        return false;
    }
    std::string difference;
    bool measured = true;
    const auto prove = [&] {
        difference = amplora::gain::audio_difference(song_fd.get(), copy_fd.get());
    };
    const auto measure = [&] {
        measured =
            amplora::gain::measure_song(song, amplora::gain::MeasureMode::kFull)->result().ok;
    };
    // Once each to warm the page cache and the allocator, then in turns.
    prove();
    measure();
    if (!difference.empty() || !measured) {
        std::fprintf(stderr, "%s: %s\n", song.c_str(),
                     !difference.empty() ? difference.c_str() : "cannot be measured");
        return false;
    }
    std::vector<double> proof_ms, full_ms;
    for (int run = 0; run < runs; ++run) {
        proof_ms.push_back(amplora::bench::time_once(prove));
        full_ms.push_back(amplora::bench::time_once(measure));
    }
    figures.proof_ms = amplora::bench::summary(proof_ms).median_ms;
    figures.full_ms = amplora::bench::summary(full_ms).median_ms;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [--runs N] COPY_DIR SONG...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path copies = argv[first];
    std::filesystem::create_directories(copies);
    amplora::gain::set_decoder_log(false);

    std::printf("%-28s %10s %10s %11s   (medians of %d runs)\n", "song", "proof ms", "full ms",
                "proof/full", runs);
    double proof_total = 0.0, full_total = 0.0, worst = 0.0;
    int failed = 0;
    for (int i = first + 1; i < argc; ++i) {
        const std::filesystem::path song = argv[i];
        const std::string copy = copies / ("copy_of_" + song.filename().string());
        Figures figures;
        if (!bench_song(song, copy, runs, figures)) {
            ++failed;
            continue;
        }
        std::filesystem::remove(copy);
        const double ratio = figures.proof_ms / figures.full_ms;
        worst = std::max(worst, ratio);
        proof_total += figures.proof_ms;
        full_total += figures.full_ms;
        std::printf("%-28s %10.1f %10.1f %10.1f %%\n", song.filename().c_str(), figures.proof_ms,
                    figures.full_ms, 100.0 * ratio);
    }
    if (full_total > 0.0) {
        std::printf("%-28s %10.1f %10.1f %10.1f %%   (worst song %.1f %%; the target: 10 %%)\n",
                    "all", proof_total, full_total, 100.0 * proof_total / full_total,
                    100.0 * worst);
    }
    return failed == 0 ? 0 : 1;
}
