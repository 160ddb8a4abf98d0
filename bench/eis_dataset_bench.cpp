// Decoding impedance job-result payloads of about 100 MB in both wave layouts, against a plain
// memcpy of the same bytes, and rebuilding the views of datasets with many impedances and paths.
//
// Peak RSS is process-wide and only grows: run one benchmark per process
// (--benchmark_filter=...) to read a benchmark's own peak.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode_ratio.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"

namespace {

constexpr std::size_t ROWS = 10'000;
constexpr std::size_t SYNC_PATHS = 4;
constexpr std::size_t TARGET_BYTES = 100'000'000;

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

ColumnHeader column(const char* dimension) {
    return ColumnHeader(dimension, "", "");
}

LiveDataHeaderEis benchHeader() {
    LiveDataHeaderEis header;
    header.measurement_type = "Electrochemical Impedance Spectroscopy";
    header.measurement_type_short = "EIS";
    header.columns = {column("frequency"), column("periods"), column("time"), column("wave_id"), column("wave_size")};
    for (int i = 0; i < 2; ++i) {
        header.impedances.emplace_back("MAIN:1:U", "MAIN:" + std::to_string(i) + ":I",
                                       std::vector<ColumnHeader>{column("|impedance|"), column("phase")}, "");
    }
    for (std::size_t p = 0; p < SYNC_PATHS; ++p) {
        PathDataHeader path;
        path.uri = "MAIN:" + std::to_string(p) + ":U";
        path.name = "path" + std::to_string(p);
        path.columns = {column("dc")};
        header.paths.push_back(path);
    }
    PathDataHeader async;
    async.uri = "MAIN:1:T";
    async.name = "temperature";
    async.columns = {column("dc")};
    header.async_paths.push_back(async);
    PotentiostatDataHeader pot;
    pot.uri = "MAIN:1:POT";
    pot.columns = {column("dc")};
    header.potentiostats.push_back(pot);
    return header;
}

constexpr std::size_t COLUMNS = 5 + 4 + SYNC_PATHS + 1 + 1;

void putValue(std::string& out, double value) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
}

// Two rows share each wave; the waves fill the payload up to about 100 MB.
std::string waveTablePayload() {
    const std::size_t waves = ROWS / 2;
    const std::size_t waveSize = (TARGET_BYTES / 8 - COLUMNS * ROWS) / (SYNC_PATHS * waves);
    std::string out;
    out.reserve(TARGET_BYTES);
    for (std::size_t c = 0; c < COLUMNS; ++c) {
        for (std::size_t r = 0; r < ROWS; ++r) {
            double value = static_cast<double>(r);
            if (c == 3) value = static_cast<double>(r / 2);
            if (c == 4) value = static_cast<double>(waveSize);
            putValue(out, value);
        }
    }
    while (out.size() < (COLUMNS * ROWS + SYNC_PATHS * waves * waveSize) * 8) putValue(out, 0.25);
    return out;
}

// Version 9 reads the same bytes with one wave per row and sync path, of the length the wave block
// gives.
const std::string& payload() {
    static const std::string bytes = waveTablePayload();
    return bytes;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& bytes = payload();
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

// The same copy into a buffer allocated for each pass, as a decoder's result is: the page faults
// of fresh memory are part of the price.
void BM_MemcpyFreshBuffer(benchmark::State& state) {
    const std::string& bytes = payload();
    for (auto _ : state) {
        std::unique_ptr<char[]> target(new char[bytes.size()]);
        std::memcpy(target.get(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

void decode(benchmark::State& state, std::uint64_t protocol) {
    const std::string& bytes = payload();
    const LiveDataHeaderEis header = benchHeader();
    std::size_t waves = 0;
    for (auto _ : state) {
        auto dataset = eisDatasetFromBinary(bytes, LiveDataHeaderEis(header), ROWS, JobInfo{}, protocol);
        if (!dataset) {
            state.SkipWithError("the payload was refused");
            return;
        }
        waves = dataset->getPathWaves(0).size();
        benchmark::DoNotOptimize(dataset);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["waves_per_path"] = static_cast<double>(waves);
    state.counters["payload_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

void BM_DecodeWaveTable(benchmark::State& state) {
    decode(state, 12);
}
void BM_DecodePerRow(benchmark::State& state) {
    decode(state, 9);
}

// Rows of one 64-sample wave each on every sync path, in the wave-table layout: at a thousand rows
// the payload is about 2 MB, and the per-wave work weighs more than the bytes.
constexpr std::size_t RATIO_WAVE_SIZE = 64;

std::string perRowWavePayload(std::size_t rows) {
    std::string out;
    out.reserve((COLUMNS * rows + SYNC_PATHS * rows * RATIO_WAVE_SIZE) * 8);
    for (std::size_t c = 0; c < COLUMNS; ++c) {
        for (std::size_t r = 0; r < rows; ++r) {
            double value = static_cast<double>(r) * 0.5;
            if (c == 3) value = static_cast<double>(r);
            if (c == 4) value = static_cast<double>(RATIO_WAVE_SIZE);
            putValue(out, value);
        }
    }
    for (std::size_t i = 0; i < SYNC_PATHS * rows * RATIO_WAVE_SIZE; ++i) putValue(out, static_cast<double>(i) * 1e-3);
    return out;
}

// The least any decoder into the dataset's lists does: every column and every wave copied into a
// list of its own, allocated for the pass and freed after it. At small sizes the allocations, not
// the bytes, set the pace: ratio_lists_* tells how close the decode comes to that floor.
void copyIntoLists(const std::string& bytes, std::size_t rows) {
    const char* at = bytes.data();
    const auto take = [&at](std::vector<double>& list, std::size_t count) {
        list.reserve(count);
        list.assign(reinterpret_cast<const double*>(at), reinterpret_cast<const double*>(at) + count);
        at += count * sizeof(double);
    };
    std::vector<std::vector<double>> columns(COLUMNS);
    for (auto& column : columns) take(column, rows);
    std::vector<std::vector<std::vector<double>>> waves(SYNC_PATHS, std::vector<std::vector<double>>(rows));
    for (auto& path : waves) {
        for (auto& wave : path) take(wave, RATIO_WAVE_SIZE);
    }
    benchmark::DoNotOptimize(waves.data());
    benchmark::ClobberMemory();
}

void BM_EisDecodeVsMemcpy(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    const std::string bytes = perRowWavePayload(rows);
    const LiveDataHeaderEis header = benchHeader();
    const auto decode = [&] {
        auto dataset = eisDatasetFromBinary(bytes, LiveDataHeaderEis(header), rows, JobInfo{}, 12);
        benchmark::DoNotOptimize(dataset->getPathWaves(0).data());
    };
    DecodeRatio::compare(state, bytes, decode);
    DecodeRatio::against(
        state, "lists", [&] { copyIntoLists(bytes, rows); }, decode,
        std::chrono::duration<double>(rows > 10'000 ? 0.3 : 0.05));
}

// n impedances over n sync paths (each path in two impedances) and n async paths, 100 rows.
EisDataset manyViews(std::size_t n) {
    LiveDataHeaderEis header;
    header.columns = {column("frequency"), column("time")};
    EisDataset::Tables impedances;
    EisDataset::Tables paths;
    EisDataset::Tables asyncPaths;
    const std::vector<double> values(100, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        PathDataHeader path;
        path.uri = "XBC:" + std::to_string(i) + ":EXT:U";
        path.name = "path" + std::to_string(i);
        path.columns = {column("dc"), column("ac")};
        header.paths.push_back(path);
        paths.push_back({values, values});
        path.uri = "XBC:" + std::to_string(i) + ":EXT:T";
        path.name = "async" + std::to_string(i);
        header.async_paths.push_back(path);
        asyncPaths.push_back({values, values});
        header.impedances.emplace_back(header.paths[i].uri, "XBC:" + std::to_string((i + 1) % n) + ":EXT:U",
                                       std::vector<ColumnHeader>{column("|impedance|"), column("phase")}, "");
        impedances.push_back({values, values});
    }
    return EisDataset(std::move(header), std::move(impedances), std::move(paths), EisDataset::Tables(n),
                      std::move(asyncPaths), {}, {values, values}, JobInfo{});
}

void BM_CreateHelperObjects(benchmark::State& state) {
    EisDataset dataset = manyViews(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        dataset.createHelperObjects();
        benchmark::DoNotOptimize(dataset.getPathsData().size());
    }
    state.SetComplexityN(state.range(0));
    state.counters["views"] = static_cast<double>(dataset.getPathsData().size() + dataset.getImpedancesNames().size());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWaveTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePerRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EisDecodeVsMemcpy)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CreateHelperObjects)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMicrosecond)->Complexity();

BENCHMARK_MAIN();
