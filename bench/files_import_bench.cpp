// Reading measurement files back: a standalone XML file of a 10^6-row DC dataset and of a large
// impedance dataset with waves, through the importer from disk, next to writing the same DC file
// (also against a plain open-and-truncate write of the same text); and the same datasets as ".vrb"
// result files. Throughput is file bytes per second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/measurement/vxml_importer.hpp"
#include "files/vrb/vrb_importer.hpp"
#include "interleaved_ratio.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

namespace fs = std::filesystem;

// Measures XML and result-file throughput on two synthetic datasets, each built on first request
// and then shared through a static pointer. The XML imports save a dataset to a scratch file
// before the timed loop, read it back in each iteration and delete it afterwards. The result-file
// imports assemble their bytes in memory and import from there. The write benchmarks keep
// overwriting one scratch path and take its size after the loop. A save or import that reports
// failure marks the run as an error.
constexpr std::size_t DC_ROWS = 1'000'000;
// Has to match the number of column headers in dcDataset. Four columns of 10^6 doubles are 32 MB
// of raw values.
constexpr std::size_t DC_COLUMNS = 4;
constexpr std::size_t EIS_ROWS = 20'000;
// The waves dominate the impedance data: 20,000 rows * 2 paths * 256 samples is 10,240,000
// doubles, about 82 MB.
constexpr std::size_t WAVE_SAMPLES = 256;

// Only composes a path and creates nothing. The process id keeps two concurrent runs from
// overwriting each other's files, while repeated calls with the same name in one process give the
// same path.
fs::path scratch(const char* name) {
    return fs::temp_directory_path() / ("vorlan_bench_" + std::to_string(::getpid()) + "_" + name);
}

// The static local runs the lambda on the first call only; later calls copy the pointer, so
// callers share one dataset.
std::shared_ptr<DcDataset> dcDataset() {
    static const auto dataset = [] {
        DcDataset::Tracks tracks(DC_COLUMNS, DcDataset::Track(DC_ROWS));
        for (std::size_t c = 0; c < DC_COLUMNS; ++c) {
            for (std::size_t r = 0; r < DC_ROWS; ++r) {
                // The column index shifts the phase by one radian, so the columns differ: column 1
                // at row 0 is sin(1) * 1e-3, about 8.4e-4, which column 0 reaches at row 1000.
                tracks[c][r] = std::sin(static_cast<double>(r) * 1e-3 + static_cast<double>(c)) * 1e-3;
            }
        }
        // Headers pair with tracks by position. The time track is filled with the same sine as the
        // others, so it does not rise steadily.
        std::vector<ColumnHeader> columns = {{"time", "s", ""},
                                             {"voltage", "V", "MAIN:1:POT"},
                                             {"current", "A", "MAIN:1:POT"},
                                             {"charge", "C", "MAIN:1:POT"}};
        return std::make_shared<DcDataset>(LiveDataHeader("Cyclic Voltammetry", "CV", std::move(columns)),
                                           std::move(tracks), JobInfo{});
    }();
    return dataset;
}

std::shared_ptr<EisDataset> eisDataset() {
    static const auto dataset = [] {
        LiveDataHeaderEis header;
        header.measurement_type = "Electrochemical Impedance Spectroscopy";
        header.measurement_type_short = "EIS";
        // The order here is the order of meta[0] to meta[3] below.
        header.columns = {{"frequency", "Hz", ""}, {"time", "s", ""}, {"wave_id", "", ""}, {"wave_size", "", ""}};
        header.impedances = {ImpedanceDataHeader("U", "I", {{"|impedance|", "Ohm", ""}, {"phase", "rad", ""}}, "cell")};
        PathDataHeader u;
        u.uri = "U";
        u.name = "voltage";
        u.columns = {{"dc", "V", "U"}};
        // The second path starts as a copy of the first, so a field set on u above this line also
        // applies to i unless it is overridden below.
        PathDataHeader i = u;
        i.uri = "I";
        i.name = "current";
        i.columns = {{"dc", "A", "I"}};
        header.paths = {u, i};
        // The shapes follow the header: four metadata columns, one impedance with two columns, and
        // two paths with one column each. A column added to the header needs its counterpart here
        // and in the row loop.
        EisDataset::Columns meta(4);
        EisDataset::Tables impedances(1, EisDataset::Columns(2));
        EisDataset::Tables paths(2, EisDataset::Columns(1));
        // Indexed as path, row, sample, unlike the paths table, which is path, column, row.
        EisDataset::Tables waves(2);
        for (std::size_t r = 0; r < EIS_ROWS; ++r) {
            const double x = static_cast<double>(r);
            // The frequency falls by a decade every 2000 rows: 1e5 at row 0, 1e4 at row 2000 and
            // close to 1e-5 at the last row.
            meta[0].push_back(1e5 * std::pow(10.0, -x / 2000.0));
            meta[1].push_back(x * 0.25);
            meta[2].push_back(x);
            // Must equal the length of the wave vectors appended below.
            meta[3].push_back(static_cast<double>(WAVE_SAMPLES));
            impedances[0][0].push_back(100.0 + std::sin(x));
            impedances[0][1].push_back(std::cos(x));
            for (std::size_t p = 0; p < 2; ++p) {
                paths[p][0].push_back(1e-3 * x + static_cast<double>(p));
                std::vector<double> wave(WAVE_SAMPLES);
                // The row number shifts the phase, so waves differ from row to row, while both
                // paths get the same wave within a row.
                for (std::size_t s = 0; s < WAVE_SAMPLES; ++s) wave[s] = std::sin(0.1 * static_cast<double>(s) + x);
                waves[p].push_back(std::move(wave));
            }
        }
        return std::make_shared<EisDataset>(std::move(header), std::move(impedances), std::move(paths),
                                            std::move(waves), EisDataset::Tables{}, EisDataset::Tables{},
                                            std::move(meta), JobInfo{});
    }();
    return dataset;
}

void importXml(benchmark::State& state, const std::shared_ptr<VXml::XmlSerializable>& object, const char* name) {
    const fs::path path = scratch(name);
    // Saving happens before the loop, so its cost stays out of the import time.
    if (VXml::VXmlExporter().saveAsFileStandalone(object, path).getErrorCodeEnum() != ErrorCodeEnum::NONE) {
        state.SkipWithError("could not write the file");
        return;
    }
    const auto bytes = fs::file_size(path);
    const VXml::VXmlImporter importer;
    for (auto _ : state) {
        // The result lives for one iteration, so destroying the imported object is part of the
        // measured time.
        auto imported = importer.importFromFile(path);
        if (!imported) {
            // SkipWithError does not leave the loop by itself; the break also keeps the empty
            // result from being dereferenced below.
            state.SkipWithError("the file did not import");
            break;
        }
        benchmark::DoNotOptimize(imported->object.get());
    }
    fs::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ImportDcXmlFile(benchmark::State& state) {
    importXml(state, dcDataset(), "dc.xml");
}

void BM_ImportEisXmlFile(benchmark::State& state) {
    importXml(state, eisDataset(), "eis.xml");
}

void BM_WriteDcXmlFile(benchmark::State& state) {
    const fs::path path = scratch("dc_write.xml");
    const VXml::VXmlExporter exporter;
    for (auto _ : state) {
        if (exporter.saveAsFileStandalone(dcDataset(), path).getErrorCodeEnum() != ErrorCodeEnum::NONE) {
            state.SkipWithError("could not write the file");
            break;
        }
    }
    // file_size throws for a missing file, so a run that wrote nothing reports 0 bytes instead.
    const auto bytes = fs::exists(path) ? fs::file_size(path) : 0;
    fs::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

// A save through the replacement (new file beside the target, its sync, the rename, the folder's
// sync) against the plain save it stands in for: the same standalone text written over the name
// with open-and-truncate and one sync of the file. Both build and print the document once.
void BM_SaveDcXmlFileAgainstPlainWrite(benchmark::State& state) {
    const fs::path path = scratch("dc_save.xml");
    const VXml::VXmlExporter exporter;
    bool failed = false;
    const auto save = [&] {
        // The old flag comes last in the condition: placed first, it would short-circuit and skip
        // the save after one failure.
        failed = exporter.saveAsFileStandalone(dcDataset(), path).getErrorCodeEnum() != ErrorCodeEnum::NONE || failed;
    };
    const auto plain = [&] {
        const auto text = exporter.serializeAsFileStandalone(dcDataset());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = text.has_value() && fd >= 0;
        // write may accept only part of the buffer. If it takes 4 of 10 bytes, the next call
        // starts at offset 4 with 6 left; a result of zero or below ends the loop as a failure.
        for (std::size_t done = 0; ok && done < text->size();) {
            const ssize_t written = ::write(fd, text->data() + done, text->size() - done);
            ok = written > 0;
            done += ok ? static_cast<std::size_t>(written) : 0;
        }
        // The sync and the close stand before ok in their conditions, so an opened descriptor is
        // synced and closed even after a failed write.
        ok = fd >= 0 && ::fsync(fd) == 0 && ok;
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
        failed = !ok || failed;
    };
    // Five rounds of one call per side, plus one warm-up each, make six saves and six plain writes
    // to the same path. The factor 1e3 turns seconds into milliseconds.
    InterleavedRatio::compare(state, save, plain, 5, 1, 1e3, "ms");
    if (failed) state.SkipWithError("could not write the file");
    const auto bytes = fs::exists(path) ? fs::file_size(path) : 0;
    fs::remove(path);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

std::string vrbBytes(const std::string& metadata, const std::string& payload) {
    std::string bytes = metadata;
    // A single zero byte ends the metadata. Serialized JSON escapes control characters, so the
    // first zero byte is always this one, even if the payload contains more.
    bytes.push_back('\0');
    bytes += payload;
    return bytes;
}

void importVrb(benchmark::State& state, const std::string& bytes) {
    const VrbImporter importer;
    for (auto _ : state) {
        auto imported = importer.importFromMemory(bytes);
        if (!imported) {
            state.SkipWithError("the file did not import");
            break;
        }
        benchmark::DoNotOptimize(imported->get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_ImportDcVrb(benchmark::State& state) {
    const std::string payload = dcDatasetToBinary(*dcDataset()).value();
    // The size is the payload's byte count alone, without the metadata or the separator.
    boost::json::object metadata{{"size", payload.size()},
                                 {"workstation_info", {{"protocol_version", 12}}},
                                 {"header", {{"job_data_header", boost::json::value_from(dcDataset()->getHeader())}}},
                                 {"sub_type", "DATASET_DC"}};
    importVrb(state, vrbBytes(boost::json::serialize(metadata), payload));
}

void BM_ImportEisVrb(benchmark::State& state) {
    // Header, row count and payload are taken from the same conversion, so the metadata describes
    // exactly these bytes.
    const auto binary = eisDatasetToBinary(*eisDataset()).value();
    boost::json::object metadata{
        {"size", binary.payload.size()},
        {"workstation_info", {{"protocol_version", 12}}},
        {"header",
         {{"job_data_header", boost::json::value_from(binary.header)}, {"number_of_rows", binary.number_of_rows}}},
        {"sub_type", "DATASET_AC"}};
    importVrb(state, vrbBytes(boost::json::serialize(metadata), binary.payload));
}

}  // namespace

// Real time is used because waiting for the disk does not count as CPU time.
BENCHMARK(BM_WriteDcXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// One iteration is enough, since the comparison repeats its rounds inside it.
BENCHMARK(BM_SaveDcXmlFileAgainstPlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImportDcXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportEisXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportDcVrb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportEisVrb)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
