#pragma once
// Live data reaches user handlers on the session's callback thread, not on the thread that feeds
// the frames in. A benchmark of frames to callbacks counts what the handlers received and waits
// until they have caught up with each batch it feeds, so the timed work includes the handlers'
// side (and the hand-over between the threads) and the queue between them stays short.

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "interleaved_ratio.hpp"
#include "session/link_json_session.hpp"

namespace FramesToCallbacks {

class Arrivals {
public:
    // Frames fed between two waits for the handlers.
    static constexpr int BATCH = 64;

    // Called by the handlers.
    void add(std::int64_t values) { received_.fetch_add(values, std::memory_order_release); }

    // Waits until the handlers have received `expected` values in all; false when they do not
    // within a few seconds or when they received more.
    bool reached(std::int64_t expected) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received_.load(std::memory_order_acquire) < expected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return received_.load(std::memory_order_acquire) == expected;
    }

private:
    std::atomic<std::int64_t> received_{0};
};

// Batches of `frames` through the session's dispatch to the handler that `arrivals` counts,
// against boost::json parsing the same batches and doing nothing else (ratio_*: library time over
// parse time, lower is better). `values` is what the handler counts for one pass over `frames`.
inline void compareWithParse(benchmark::State& state, LinkJsonSession& session, const std::vector<std::string>& frames,
                             const Arrivals& arrivals, std::int64_t values) {
    std::int64_t expected = 0;
    bool lost = false;
    std::size_t bytes = 0;
    for (const auto& frame : frames) bytes += frame.size();
    InterleavedRatio::compare(
        state,
        [&] {
            for (int i = 0; i < Arrivals::BATCH; ++i) {
                for (const auto& frame : frames) session.dispatchIncommingJson(frame);
            }
            expected += Arrivals::BATCH * values;
            lost = !arrivals.reached(expected) || lost;
        },
        [&] {
            for (int i = 0; i < Arrivals::BATCH; ++i) {
                for (const auto& frame : frames) benchmark::DoNotOptimize(boost::json::parse(frame));
            }
        },
        9, bytes > 10'000 ? 3 : 50);
    if (lost) state.SkipWithError("values lost");
    state.counters["frame_bytes"] = static_cast<double>(bytes);
    state.counters["library_MB_s"] = static_cast<double>(bytes * Arrivals::BATCH) / state.counters["library_us"].value;
}

// The wave lengths an impedance frame benchmark runs with: none, a short and a long wave.
inline void waveSampleCounts(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(256)->Arg(4096)->ArgName("wave_samples")->Iterations(1)->UseRealTime();
}

}  // namespace FramesToCallbacks
