// The sampled gain measurement (--fast) against the full one, in one process, on every song
// given or found in the folders given: per song the error of the estimate, the interval it
// states, whether it fell back to a whole measurement, its length against the full decode's and
// its time against the full mode's. The summary of each plan gives the mean, 95th percentile and
// worst |error| in LU, the share of songs whose full figure lies inside the stated interval,
// the median time ratio, the songs over half the full time that do not say they were measured
// whole, and the worst length error of the ADTS songs in frames. The first plan is the
// default; --plan adds others beside it.
// Usage: gain_fast_accuracy [--songs] [--fast-error LU] [--fast-budget SHARE]
//                           [--plan PARTS,PER_PART,W,PRE]... SONG|FOLDER...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "measure_song_sampled.h"
#include "song_meter.h"

namespace {

using amplora::gain::SamplingPlan;

struct Full {
    std::string path;
    double lufs;
    double duration_s;
    int sample_rate;
    bool adts;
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

bool is_song(const std::filesystem::path &path) {
    static const char *const kEndings[] = {".mp3",  ".aac", ".m4a", ".flac", ".ogg", ".oga",
                                           ".opus", ".wav", ".wma", ".aiff", ".mka", ".webm"};
    std::string ending = path.extension().string();
    std::transform(ending.begin(), ending.end(), ending.begin(), ::tolower);
    return std::any_of(std::begin(kEndings), std::end(kEndings),
                       [&](const char *known) { return ending == known; });
}

std::vector<std::string> songs_of(const std::string &given) {
    std::vector<std::string> songs;
    std::error_code error;
    if (!std::filesystem::is_directory(given, error)) return {given};
    for (const auto &entry : std::filesystem::recursive_directory_iterator(given, error)) {
        if (entry.is_regular_file(error) && is_song(entry.path())) songs.push_back(entry.path());
    }
    std::sort(songs.begin(), songs.end());
    return songs;
}

void report_plan(const SamplingPlan &plan, const amplora::gain::SampledLimits &limits,
                 const std::vector<Full> &songs, bool per_song) {
    std::vector<double> errors, ratios;
    size_t inside = 0, whole = 0, slow_unmarked = 0, adts = 0;
    double worst_adts_frames = 0.0;
    for (const Full &song : songs) {
        std::unique_ptr<amplora::gain::MeasuredSong> measured;
        const double ms = amplora::bench::time_once(
            [&] { measured = amplora::gain::measure_song_sampled(song.path, plan, limits); });
        const amplora::gain::SongMeasurement &result = measured->result();
        if (!result.ok) {
            std::printf("  %s: %s\n", song.path.c_str(), result.error.c_str());
            continue;
        }
        const amplora::gain::Loudness &loudness = result.loudness;
        const double error = loudness.integrated_lufs - song.lufs;
        const double ratio = ms / song.ms;
        errors.push_back(std::isfinite(error) ? std::fabs(error) : 0.0);
        ratios.push_back(ratio);
        // A small slack for the last digits two decodes of one window give differently.
        if (!(std::fabs(error) > loudness.loudness_error_lu + 1e-6)) ++inside;
        if (loudness.measured_whole) ++whole;
        if (ratio > 0.5 && !loudness.measured_whole) ++slow_unmarked;
        const double frames_off =
            std::fabs(loudness.duration_s - song.duration_s) * song.sample_rate / 1024.0;
        if (song.adts) {
            ++adts;
            worst_adts_frames = std::max(worst_adts_frames, frames_off);
        }
        if (per_song) {
            std::printf("  %-44s full %7.2f  fast %7.2f  error %+5.2f  stated ±%4.2f LU  "
                        "read %5.1f of %7.1f s  length off %6.1f frames  time %5.3f%s%s\n",
                        song.path.substr(song.path.rfind('/') + 1).c_str(), song.lufs,
                        loudness.integrated_lufs, error, loudness.loudness_error_lu,
                        loudness.measured_s, song.duration_s, frames_off, ratio,
                        loudness.measured_whole ? "  (whole)" : "",
                        loudness.duration_estimated ? "  (length estimated)" : "");
        }
    }
    if (errors.empty()) return;
    double sum = 0.0;
    for (const double error : errors) sum += error;
    const auto count = static_cast<double>(errors.size());
    std::printf("parts %2d x %d  W %4.2f s  pre-roll %4.2f s  error %.2f LU  budget %.2f | %3zu "
                "songs | |error| mean %.3f  p95 %.3f  worst %.3f LU | inside the interval %.1f %% "
                "| time fast/full median %.3f, %zu over 0.5 unmarked, %zu measured whole | ADTS "
                "%zu songs, length worst %.2f frames off\n",
                plan.parts, plan.windows_per_part, plan.window_s, plan.preroll_s, limits.error_lu,
                limits.budget, errors.size(), sum / count, percentile(errors, 0.95),
                percentile(errors, 1.0), 100.0 * static_cast<double>(inside) / count,
                percentile(ratios, 0.5), slow_unmarked, whole, adts, worst_adts_frames);
}

}  // namespace

int main(int argc, char **argv) {
    bool per_song = false;
    amplora::gain::SampledLimits limits;
    std::vector<SamplingPlan> plans = {amplora::gain::kDefaultSamplingPlan};
    std::vector<Full> songs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--songs") {
            per_song = true;
        } else if (arg == "--fast-error" && has_value) {
            limits.error_lu = std::atof(argv[++i]);
        } else if (arg == "--fast-budget" && has_value) {
            limits.budget = std::atof(argv[++i]);
        } else if (arg == "--plan" && has_value) {
            SamplingPlan plan{};
            if (std::sscanf(argv[++i], "%d,%d,%lf,%lf", &plan.parts, &plan.windows_per_part,
                            &plan.window_s, &plan.preroll_s) != 4) {
                std::fprintf(stderr, "--plan takes PARTS,PER_PART,W,PRE\n");
                return 2;
            }
            plans.push_back(plan);
        } else {
            for (const std::string &path : songs_of(arg)) {
                std::unique_ptr<amplora::gain::MeasuredSong> measured;
                const double ms = amplora::bench::time_once([&] {
                    measured = amplora::gain::measure_song(path, amplora::gain::MeasureMode::kFull);
                });
                const amplora::gain::SongMeasurement &result = measured->result();
                if (!result.ok) {
                    std::printf("%s: %s\n", path.c_str(), result.error.c_str());
                    continue;
                }
                songs.push_back({path, result.loudness.integrated_lufs, result.loudness.duration_s,
                                 result.format.sample_rate, result.format.container == "aac", ms});
            }
        }
    }
    if (songs.empty()) {
        std::fprintf(stderr, "usage: gain_fast_accuracy [--songs] [--fast-error LU] "
                             "[--fast-budget SHARE] [--plan P,N,W,PRE]... SONG|FOLDER...\n");
        return 2;
    }
    double full_ms = 0.0;
    for (const Full &song : songs) full_ms += song.ms;
    std::printf("%zu songs measured in full in %.0f ms\n", songs.size(), full_ms);
    for (size_t i = 0; i < plans.size(); ++i)
        report_plan(plans[i], limits, songs, per_song && i == 0);
    return 0;
}
