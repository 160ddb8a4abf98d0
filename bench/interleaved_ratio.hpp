#pragma once
// The library measured against a bare baseline doing the same work in the same process, in
// interleaved rounds, so a regression shows as a ratio rather than as an absolute time that
// depends on the machine and its load. Each round times a batch of the baseline and then a batch
// of the library; the ratio of a round is library time over baseline time (lower is better, 1.0
// is parity), reported as the median with the smallest and largest round.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace InterleavedRatio {

// Seconds per call of `op` over `calls` calls.
template <class Op>
double secondsPerCall(Op&& op, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) op();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `rounds` rounds of `calls` baseline calls then `calls` library calls, after one warm-up
// call of each. Counters: ratio_median, ratio_min, ratio_max, and the median seconds per call of
// each side in `unit` (1e6: microseconds).
template <class Library, class Baseline>
void compare(benchmark::State& state, Library&& library, Baseline&& baseline, int rounds, int calls, double unit = 1e6,
             const std::string& unitName = "us") {
    std::vector<double> ratios;
    std::vector<double> libraryTimes;
    std::vector<double> baselineTimes;
    for (auto _ : state) {
        ratios.clear();
        libraryTimes.clear();
        baselineTimes.clear();
        baseline();
        library();
        for (int round = 0; round < rounds; ++round) {
            const double base = secondsPerCall(baseline, calls);
            const double lib = secondsPerCall(library, calls);
            baselineTimes.push_back(base);
            libraryTimes.push_back(lib);
            ratios.push_back(lib / base);
        }
    }
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["library_" + unitName] = median(libraryTimes) * unit;
    state.counters["baseline_" + unitName] = median(baselineTimes) * unit;
}

// The library against a second baseline, in `rounds` interleaved rounds of `calls` calls each:
// counters ratio_<name>_median, _min and _max (library time over baseline time, as above).
template <class Library, class Baseline>
void against(benchmark::State& state, const std::string& name, Library&& library, Baseline&& baseline, int rounds,
             int calls) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double base = secondsPerCall(baseline, calls);
        ratios.push_back(secondsPerCall(library, calls) / base);
    }
    state.counters["ratio_" + name + "_median"] = median(ratios);
    state.counters["ratio_" + name + "_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_" + name + "_max"] = *std::max_element(ratios.begin(), ratios.end());
}

}  // namespace InterleavedRatio
