// The Python module's side of live data and datasets, measured against the C++ side in the same
// run. Live data: DC row frames from a loopback workstation through the module's client to a
// client-wide rows handler that a Python script made, while a job built by the module runs, against
// the same frames through the library's client to a no-op C++ handler while a C++ job runs. Tracks:
// a DC dataset's column as a Python list against list() of the same values in a packed array.
//
// The interpreter is embedded and the module is the real one, linked in.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/vorlan_link.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "frames_to_callbacks.hpp"
#include "interleaved_ratio.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "json_common/logging/error_object.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/scripted_workstation.hpp"

extern "C" PyObject* PyInit__vorlan_link();

namespace py = pybind11;
namespace json = boost::json;

namespace {

const LiveDataHeader CV_HEADER{
    "Cyclic Voltammetry",
    "CV",
    {{"Time", "s", "urn:vorlan:time"}, {"Potential", "V", "urn:vorlan:pot1:e"}, {"Current", "A", "urn:vorlan:pot1:i"}}};

json::object rowsEvent(int rows) {
    workstation_forms::Rows values;
    for (int r = 0; r < rows; ++r) values.push_back({0.001 * r, 0.5 + 1e-4 * r, 1e-6 * (r + 1)});
    return {{"type", "LIVE_DATA_ROWS"}, {"data", workstation_forms::rowsJson(values, 0, values.size())}};
}

py::module_ module() {
    return py::module_::import("_vorlan_link");
}

py::object pythonCvJob() {
    return module().attr("meas").attr("CvJob")(0.0, 0.8, -0.4, 0.0, 0.05, 10.0, 1.5, false, 1e-3, true, 5e-4, -5e-4,
                                               1e-3, 0.0);
}

// One client of the module in front of a scripted workstation that answers every job with the
// header and `frames` copies of the row frame. In each round one job runs on each side over the same
// connection, so both sides share its threads and where the system runs them: the C++ side through
// the library's client that the module's object holds, with a no-op C++ handler and a C++ job; the
// Python side through the module's do_job, with the script's Python handler and a job built by the
// module. Each side's handler is registered for its own jobs only, and a side's time runs from the
// start of its job until its handlers have had every frame. Counters: python_rate_of_cpp (median,
// min, max over the rounds), the Python side's frame rate as a share of the C++ side's, and the
// median microseconds a frame of each side.
void BM_LiveDataRowsToPythonHandler(benchmark::State& state) {
    constexpr int ROUNDS = 21;
    const int rows = static_cast<int>(state.range(0));
    const int frames = rows == 1 ? 4000 : 1000;
    ScriptedWorkstation workstation;
    workstation.onJob("", [&](const json::object&) {
        ScriptedWorkstation::JobRun run;
        run.events.push_back({{"type", "LIVE_DATA_HEADER"}, {"header", workstation_forms::dcHeaderJson(CV_HEADER)}});
        const json::object frame = rowsEvent(rows);
        for (int i = 0; i < frames; ++i) run.events.push_back(frame);
        return run;
    });

    py::object client = module().attr("VorlanLink")(workstation.address(), workstation.port());
    auto& library = client.cast<VorlanLink&>();
    // Beside each side's handler, a counter that tells when the handlers have had every frame.
    FramesToCallbacks::Arrivals arrivals;
    library.setEventHandler(VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
        [&arrivals](const std::vector<std::vector<double>>&) { arrivals.add(1); }));
    if (!client.attr("connect")().cast<ErrorObject&>().isNone()) {
        state.SkipWithError("no connection");
        return;
    }

    const auto cppHandler =
        VorlanLinkEventHandler::makeLiveDataRowsEventHandler([](const std::vector<std::vector<double>>&) {});
    CvJob cppJob(CvParameters{}, CvJob::LiveDataHandlerList{[](const DcLiveDataMessage&) {}});
    py::list heard;
    py::object pythonHandler = module()
                                   .attr("VorlanLinkEventHandler")
                                   .attr("make_live_data_rows_event_handler")(
                                       py::eval("lambda heard: lambda rows: heard.append(None)")(heard));
    py::object pythonJob = pythonCvJob();
    py::object doJob = client.attr("do_job");

    std::int64_t expected = 0;
    std::size_t pythonFrames = 0;
    bool lost = false;
    // Seconds a frame, from the start of the job until the counter has had every frame.
    auto timed = [&](auto&& runJob) {
        const auto start = std::chrono::steady_clock::now();
        runJob();
        expected += frames;
        {
            py::gil_scoped_release unlocked;
            lost = !arrivals.reached(expected) || lost;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() / frames;
    };
    auto cppSide = [&] {
        library.setEventHandler(cppHandler);
        const double seconds = timed([&] {
            py::gil_scoped_release unlocked;
            lost = !library.doJob(cppJob).isNone() || lost;
        });
        library.clearEventHandler(cppHandler);
        return seconds;
    };
    auto pythonSide = [&] {
        client.attr("set_event_handler")(pythonHandler);
        const double seconds = timed([&] { lost = !doJob(pythonJob).cast<ErrorObject&>().isNone() || lost; });
        // The script's handler may run just after the counter: it has every frame before it goes.
        pythonFrames += frames;
        while (heard.size() < pythonFrames) {
            py::gil_scoped_release unlocked;
            std::this_thread::yield();
        }
        client.attr("clear_event_handler")(pythonHandler);
        return seconds;
    };
    std::vector<double> shares;
    std::vector<double> cppTimes;
    std::vector<double> pythonTimes;
    for (auto _ : state) {
        cppSide();
        pythonSide();
        for (int round = 0; round < ROUNDS; ++round) {
            cppTimes.push_back(cppSide());
            pythonTimes.push_back(pythonSide());
            shares.push_back(cppTimes.back() / pythonTimes.back());
        }
    }
    client.attr("disconnect")();
    // The script's handler heard every frame of its jobs, not only the counter beside it.
    if (lost || heard.size() != pythonFrames) state.SkipWithError("frames lost");
    state.counters["python_rate_of_cpp"] = InterleavedRatio::median(shares);
    state.counters["python_rate_of_cpp_min"] = *std::min_element(shares.begin(), shares.end());
    state.counters["python_rate_of_cpp_max"] = *std::max_element(shares.begin(), shares.end());
    state.counters["cpp_us_a_frame"] = InterleavedRatio::median(cppTimes) * 1e6;
    state.counters["python_us_a_frame"] = InterleavedRatio::median(pythonTimes) * 1e6;
}
BENCHMARK(BM_LiveDataRowsToPythonHandler)->Arg(1)->Arg(50)->ArgName("rows")->Iterations(1)->UseRealTime();

// get_dc_track of a column of 10^6 rows against list() of the same values in an array('d'):
// ratio_* is get_dc_track time over list() time (at most 1 is the goal).
void BM_DcTrackToList(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    DcDataset::Tracks tracks(CV_HEADER.columns.size());
    for (std::size_t r = 0; r < rows; ++r) {
        tracks[0].push_back(0.001 * static_cast<double>(r));
        tracks[1].push_back(0.5 + 1e-7 * static_cast<double>(r));
        tracks[2].push_back(1e-6 * static_cast<double>(r + 1));
    }
    py::object packed = py::module_::import("array").attr("array")("d", py::cast(tracks[2]));
    py::object dataset = py::cast(std::make_shared<DcDataset>(LiveDataHeader(CV_HEADER), std::move(tracks), JobInfo{}));
    py::object getDcTrack = dataset.attr("get_dc_track");
    py::object list = py::module_::import("builtins").attr("list");
    py::str current("Current");
    InterleavedRatio::compare(
        state, [&] { benchmark::DoNotOptimize(getDcTrack(current)); }, [&] { benchmark::DoNotOptimize(list(packed)); },
        15, 3, 1e3, "ms");
}
BENCHMARK(BM_DcTrackToList)->Arg(1'000'000)->ArgName("rows")->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    PyImport_AppendInittab("_vorlan_link", &PyInit__vorlan_link);
    py::scoped_interpreter interpreter;
    // The module's classes, DcDataset among them, exist from here on.
    module();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
