#pragma once
// A decoder measured against memcpy of the same bytes in one process, in interleaved rounds, so a
// regression shows as a ratio rather than as an absolute time that depends on the machine and its
// load. The baseline copies into a buffer allocated for each pass, as a decoder fills fresh lists.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace DecodeRatio {

// Seconds per call of `op`, over as many calls as fill about `budget`.
template <class Op>
double secondsPerCall(Op&& op, std::chrono::duration<double> budget) {
    using Clock = std::chrono::steady_clock;
    std::size_t calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration elapsed{};
    do {
        op();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < budget);
    return std::chrono::duration<double>(elapsed).count() / static_cast<double>(calls);
}

// Runs `rounds` rounds of baseline then decode and reports the decode's speed as a fraction of
// the copy's: the median with the smallest and largest round, and both throughputs of the median
// round's neighbourhood (the medians of each).
template <class Decode>
void compare(benchmark::State& state, const std::string& bytes, Decode&& decode, int rounds = 9) {
    const auto budget = std::chrono::duration<double>(bytes.size() > (std::size_t{16} << 20) ? 0.3 : 0.05);
    std::vector<double> ratios;
    std::vector<double> copyTimes;
    std::vector<double> decodeTimes;
    for (auto _ : state) {
        ratios.clear();
        copyTimes.clear();
        decodeTimes.clear();
        for (int round = 0; round < rounds; ++round) {
            const double copy = secondsPerCall(
                [&] {
                    std::unique_ptr<char[]> target(new char[bytes.size()]);
                    std::memcpy(target.get(), bytes.data(), bytes.size());
                    benchmark::DoNotOptimize(target.get());
                    benchmark::ClobberMemory();
                },
                budget);
            const double decoded = secondsPerCall(decode, budget);
            copyTimes.push_back(copy);
            decodeTimes.push_back(decoded);
            ratios.push_back(copy / decoded);
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["decode_GB_s"] = megabytes / 1e3 / median(decodeTimes);
    state.counters["memcpy_GB_s"] = megabytes / 1e3 / median(copyTimes);
    state.counters["payload_MB"] = megabytes;
}

// The decode against another baseline, in interleaved rounds of `budget` each: counters
// ratio_<name>_median, _min and _max, the baseline's time over the decode's (as above, higher is
// better, 1.0 is parity).
template <class Baseline, class Decode>
void against(benchmark::State& state, const std::string& name, Baseline&& baseline, Decode&& decode,
             std::chrono::duration<double> budget, int rounds = 9) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double base = secondsPerCall(baseline, budget);
        ratios.push_back(base / secondsPerCall(decode, budget));
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_" + name + "_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_" + name + "_min"] = ratios.front();
    state.counters["ratio_" + name + "_max"] = ratios.back();
}

}  // namespace DecodeRatio
