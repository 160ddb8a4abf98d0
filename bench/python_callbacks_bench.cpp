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
#include <vector>

#include "client/vorlan_link.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "frames_to_callbacks.hpp"
#include "interleaved_ratio.hpp"
#include "jobs/dc/dataset/dcdataset.hpp"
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

// Both clients in front of one scripted workstation that answers every job with the header and
// `frames` copies of the row frame. In each round one job runs on each side; a side's time runs from
// the start of its job until its handlers have had every frame. Counters: python_rate_of_cpp
// (median, min, max over the rounds), the Python side's frame rate as a share of the C++ side's,
// and the median microseconds a frame of each side.
void BM_LiveDataRowsToPythonHandler(benchmark::State& state) {
    constexpr int ROUNDS = 15;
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

    // Beside each side's own handler, a counter that tells when the handlers have had every frame.
    FramesToCallbacks::Arrivals arrivals;
    const auto counter = VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
        [&arrivals](const std::vector<std::vector<double>>&) { arrivals.add(1); });
    std::int64_t expected = 0;
    bool lost = false;
    auto timed = [&](auto&& runJob) {
        const auto start = std::chrono::steady_clock::now();
        runJob();
        expected += frames;
        lost = !arrivals.reached(expected) || lost;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() / frames;
    };

    // C++: the library's client, a no-op rows handler and a job with a no-op live-data handler.
    VorlanLink cppClient(workstation.address(), workstation.port(), 0, "", "");
    cppClient.setEventHandler(
        VorlanLinkEventHandler::makeLiveDataRowsEventHandler([](const std::vector<std::vector<double>>&) {}));
    cppClient.setEventHandler(counter);
    CvJob cppJob(CvParameters{}, CvJob::LiveDataHandlerList{[](const DcLiveDataMessage&) {}});

    // Python: the module's client, a handler of the script's that notes each call, and a job built by
    // the module without handlers of its own, run as a script runs them.
    py::object pythonClient = module().attr("VorlanLink")(workstation.address(), workstation.port());
    py::list heard;
    pythonClient.attr("set_event_handler")(module()
                                               .attr("VorlanLinkEventHandler")
                                               .attr("make_live_data_rows_event_handler")(
                                                   py::eval("lambda heard: lambda rows: heard.append(None)")(heard)));
    pythonClient.cast<VorlanLink&>().setEventHandler(counter);
    py::object pythonJob = pythonCvJob();
    py::object doJob = pythonClient.attr("do_job");

    if (!cppClient.connect().isNone() || !pythonClient.attr("connect")().cast<ErrorObject&>().isNone()) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> shares;
    std::vector<double> cppTimes;
    std::vector<double> pythonTimes;
    auto runCpp = [&] {
        py::gil_scoped_release unlocked;
        lost = !cppClient.doJob(cppJob).isNone() || lost;
    };
    auto runPython = [&] { lost = !doJob(pythonJob).cast<ErrorObject&>().isNone() || lost; };
    for (auto _ : state) {
        timed(runCpp);
        timed(runPython);
        for (int round = 0; round < ROUNDS; ++round) {
            cppTimes.push_back(timed(runCpp));
            pythonTimes.push_back(timed(runPython));
            shares.push_back(cppTimes.back() / pythonTimes.back());
        }
    }
    {
        // Both end their sessions without the lock: the callback threads give their thread states back.
        py::gil_scoped_release unlocked;
        cppClient.disconnect();
    }
    pythonClient.attr("disconnect")();
    // The script's handler heard every frame, not only the counter beside it.
    if (lost || heard.size() != static_cast<std::size_t>((ROUNDS + 1) * frames)) state.SkipWithError("frames lost");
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
