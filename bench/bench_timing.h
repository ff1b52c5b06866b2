// Wall-clock timing for the benchmarks: single runs in milliseconds, and the smallest and the
// median of a series of them.
#ifndef AMPLORA_BENCH_TIMING_H
#define AMPLORA_BENCH_TIMING_H

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace amplora::bench {

struct Timing {
    double min_ms;
    double median_ms;
};

// `ms` must hold at least one run.
inline Timing summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

template <typename Run> double time_once(Run &&run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

template <typename Run> Timing time_runs(int runs, Run &&run) {
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(std::max(runs, 0)));
    for (int i = 0; i < runs; ++i) ms.push_back(time_once(run));
    return summary(std::move(ms));
}

}  // namespace amplora::bench

#endif
