#include "stratified_loudness.h"

#include <cmath>
#include <limits>

namespace amplora::gain {
namespace {

// As the meter gates: blocks 10 LU below the mean of those above the absolute gate are left out.
const double kRelativeGateFactor = std::pow(10.0, -10.0 / 10.0);

double loudness_of(double energy) { return 10.0 * std::log10(energy) - 0.691; }

// The 97.5th percentile of Student's t with `df` degrees of freedom (Cornish-Fisher series,
// within 1 % from 3 on): few windows per part give a spread that is itself uncertain.
double t_975(double df) {
    constexpr double z = 1.959963984540054;
    const double z3 = z * z * z, z5 = z3 * z * z;
    return z + (z3 + z) / (4.0 * df) + (5.0 * z5 + 16.0 * z3 + 3.0 * z) / (96.0 * df * df);
}

constexpr double kPooledWindows = 4.0;

struct PartSums {
    size_t windows = 0;
    double energy = 0.0, count = 0.0;  // over the part's windows
};

}  // namespace

StratifiedLoudness stratified_loudness(const std::vector<WindowBlocks> &windows, size_t parts) {
    StratifiedLoudness out;
    out.gain_of_one_more.assign(parts, 0.0);
    std::vector<PartSums> sums(parts);
    for (const WindowBlocks &window : windows) {
        if (window.part >= parts) continue;
        PartSums &part = sums[window.part];
        ++part.windows;
        for (const double energy : window.energies) part.energy += energy;
        part.count += static_cast<double>(window.energies.size());
    }
    // Each part stands for the same share of the song, whatever number of windows it holds.
    double energy = 0.0, count = 0.0;
    for (const PartSums &part : sums) {
        if (part.windows == 0) continue;
        energy += part.energy / static_cast<double>(part.windows);
        count += part.count / static_cast<double>(part.windows);
    }
    out.lufs = -HUGE_VAL;
    if (count <= 0.0) return out;
    const double gate = energy / count * kRelativeGateFactor;

    // Per window, the gated energy and block count; per part their means.
    std::vector<double> gated_energy(windows.size(), 0.0), gated_count(windows.size(), 0.0);
    std::vector<double> mean_energy(parts, 0.0), mean_count(parts, 0.0);
    for (size_t w = 0; w < windows.size(); ++w) {
        if (windows[w].part >= parts) continue;
        for (const double block : windows[w].energies) {
            if (block < gate) continue;
            gated_energy[w] += block;
            gated_count[w] += 1.0;
        }
        const auto n = static_cast<double>(sums[windows[w].part].windows);
        mean_energy[windows[w].part] += gated_energy[w] / n;
        mean_count[windows[w].part] += gated_count[w] / n;
    }
    double total_energy = 0.0, total_count = 0.0;
    for (size_t h = 0; h < parts; ++h) {
        total_energy += mean_energy[h];
        total_count += mean_count[h];
    }
    if (total_count <= 0.0) return out;
    const double ratio = total_energy / total_count;
    out.lufs = loudness_of(ratio);

    // The ratio's residual z = e - ratio * c per window; its spread in each part.
    std::vector<double> spread(parts, 0.0);
    for (size_t w = 0; w < windows.size(); ++w) {
        const size_t h = windows[w].part;
        if (h >= parts) continue;
        const double z = gated_energy[w] - ratio * gated_count[w];
        const double mean_z = mean_energy[h] - ratio * mean_count[h];
        spread[h] += (z - mean_z) * (z - mean_z);
    }
    double pooled = 0.0, degrees = 0.0;
    for (size_t h = 0; h < parts; ++h) {
        if (sums[h].windows < 2) continue;
        degrees += static_cast<double>(sums[h].windows - 1);
        pooled += spread[h];
        spread[h] /= static_cast<double>(sums[h].windows - 1);  // now the part's variance
    }
    if (degrees <= 0.0) {
        out.error_lu = std::numeric_limits<double>::infinity();
        return out;
    }
    pooled /= degrees;
    double variance = 0.0;
    for (size_t h = 0; h < parts; ++h) {
        const auto n = static_cast<double>(sums[h].windows);
        if (n == 0.0) continue;
        // A part's own spread from a few windows is itself far off: drawn towards the spread
        // of all parts, as if kPooledWindows more windows had shown that. Without it, the parts
        // whose spread came out low by chance get no more windows and keep it, and the
        // interval comes out too narrow. A part of one window takes the pooled spread.
        const double own = n - 1.0;
        const double part_variance =
            (own * spread[h] + kPooledWindows * pooled) / (own + kPooledWindows);
        variance += part_variance / n;
        out.gain_of_one_more[h] = part_variance / (n * (n + 1.0));
    }
    // The relative standard error of the ratio, in LU (d(10 log10 x) = 10 / ln 10 * dx / x).
    const double relative = std::sqrt(variance) / total_count / ratio;
    out.error_lu = t_975(degrees) * 10.0 / std::log(10.0) * relative;
    return out;
}

}  // namespace amplora::gain
