// The sampled gain measurement (--fast) against the full one, in one process, on every song
// given: for each sampling plan, the mean, 95th percentile and worst |error| of the integrated
// loudness in LU, the worst error of the range, and the time of the sampled reads over the full
// ones. The first plan is the measurement's default; the others are the candidates beside it.
// Usage: gain_fast_accuracy [--songs] [--plan K,W,P]... SONG...
//   --songs: a line per song for the first plan; --plan: these plans instead of the built-in ones
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "song_meter.h"
#include "song_meter_tuning.h"

namespace {

using amplora_gain::SamplingPlan;

// Reference figures for one song. main adds an entry only after the full measurement has
// succeeded, so report_plan can subtract from these values without checking them again.
struct Full {
    std::string path;
    double lufs;
    double range_lu;
    double ms;
};

// Nearest-rank percentile, with no interpolation: of 30 values, 0.95 gives ceil(28.5) - 1 = 28,
// the second largest, and 1.0 gives the largest. The vector is taken by value because sorting
// reorders it. It must not be empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Measures every song again with this plan and prints one summary line, comparing each result with
// the stored full one.
void report_plan(const SamplingPlan &plan, const std::vector<Full> &songs, bool per_song) {
    std::vector<double> errors;
    double worst_range = 0.0;
    double sampled_ms = 0.0;
    double full_ms = 0.0;
    for (const Full &song : songs) {
        // Declared outside the timed lambda because result below refers into this object, which
        // must live to the end of the iteration. Its destruction is therefore not timed either.
        std::unique_ptr<amplora_gain::MeasuredSong> measured;
        const double ms = amplora_bench::time_once(
            [&] { measured = amplora_gain::measure_song_sampled(song.path, plan); });
        const amplora_gain::SongMeasurement &result = measured->result();
        // A failed song is left out before either time is added, so the sampled/full ratio covers
        // the same songs on both sides.
        if (!result.ok) {
            std::printf("  %s: %s\n", song.path.c_str(), result.error.c_str());
            continue;
        }
        // Sampled minus full: -14.2 against -14.5 LUFS prints as +0.30. The sign appears only in
        // the per-song line, while the summary works on absolute values.
        const double error = result.loudness.integrated_lufs - song.lufs;
        errors.push_back(std::fabs(error));
        // A NaN range from the sampled run must not count as an error. If the full range is NaN
        // instead, std::max compares false and keeps its first argument, so worst_range has to
        // stay first.
        if (!std::isnan(result.loudness.range_lu)) {
            worst_range =
                std::max(worst_range, std::fabs(result.loudness.range_lu - song.range_lu));
        }
        sampled_ms += ms;
        full_ms += song.ms;
        if (per_song) {
            // Without a slash, rfind returns npos and npos + 1 wraps to 0, so the whole path is
            // printed.
            std::printf("  %-40s full %7.2f LUFS  sampled %7.2f  error %+5.2f LU  LRA %5.1f/%5.1f"
                        "  %4.0f/%5.0f ms%s\n",
                        song.path.substr(song.path.rfind('/') + 1).c_str(), song.lufs,
                        result.loudness.integrated_lufs, error, song.range_lu,
                        result.loudness.range_lu, ms, song.ms,
                        result.loudness.estimated ? "" : "  (whole)");
        }
    }
    // Protects the mean's division and percentile's precondition; such a plan gets no summary
    // line.
    if (errors.empty()) return;
    double sum = 0.0;
    for (const double error : errors) sum += error;
    std::printf("K %2d  W %4.1f s  pre-roll %4.2f s | %3zu songs | |error| mean %.3f  p95 %.3f  "
                "worst %.3f LU | LRA worst %.1f LU%s | time sampled/full %.3f\n",
                plan.windows, plan.window_s, plan.preroll_s, errors.size(),
                sum / static_cast<double>(errors.size()), percentile(errors, 0.95),
                percentile(errors, 1.0), worst_range,
                amplora_gain::plan_measures_range(plan) ? "" : " (not measured)",
                sampled_ms / full_ms);
}

}  // namespace

int main(int argc, char **argv) {
    bool per_song = false;
    std::vector<SamplingPlan> plans;
    std::vector<Full> songs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--songs") == 0) {
            per_song = true;
            continue;
        }
        // Fresh for each argument, since sscanf may fill some fields before it fails. Unless all
        // three numbers parse, the argument is treated as a song path.
        SamplingPlan plan{};
        if (std::strcmp(argv[i], "--plan") == 0 && i + 1 < argc &&
            std::sscanf(argv[i + 1], "%d,%lf,%lf", &plan.windows, &plan.window_s,
                        &plan.preroll_s) == 3) {
            plans.push_back(plan);
            ++i;
            continue;
        }
        std::unique_ptr<amplora_gain::MeasuredSong> measured;
        const double ms = amplora_bench::time_once([&] {
            measured = amplora_gain::measure_song(argv[i], amplora_gain::MeasureMode::full);
        });
        const amplora_gain::SongMeasurement &result = measured->result();
        if (!result.ok) {
            std::printf("%s: %s\n", argv[i], result.error.c_str());
            continue;
        }
        // Plans run only after this loop, so options and songs may be mixed in any order.
        songs.push_back({argv[i], result.loudness.integrated_lufs, result.loudness.range_lu, ms});
    }
    if (songs.empty()) {
        std::fprintf(stderr, "usage: gain_fast_accuracy [--songs] SONG...\n");
        return 2;
    }
    // Order matters here: the per-song lines go to the plan at index 0.
    if (plans.empty()) {
        plans = {amplora_gain::kDefaultSamplingPlan,
                 {64, 0.4, 0.05},
                 {64, 0.4, 0.2},
                 {48, 0.4, 0.1},
                 {80, 0.4, 0.1},
                 {64, 0.4, 0.1},
                 {32, 1.0, 0.1},
                 {16, 3.0, 0.2},
                 {12, 3.0, 0.2}};
    }
    std::printf("%zu songs measured in full in %.0f ms\n", songs.size(), [&] {
        double ms = 0.0;
        for (const Full &song : songs) ms += song.ms;
        return ms;
    }());
    for (size_t i = 0; i < plans.size(); ++i) report_plan(plans[i], songs, per_song && i == 0);
    return 0;
}
