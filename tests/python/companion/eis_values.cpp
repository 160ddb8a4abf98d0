// Impedance records and datasets with content, built from their JSON forms and tables, which
// Python code cannot make through the module itself.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "client/vorlan_link.hpp"
#include "companion.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis_json.hpp"
#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "support/workstation/job_result_resource.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

// Accepts any JSON value, not just an object; a wrong kind is refused later, by the conversion or
// by as_object, whose exception reaches Python.
json::value toJson(const py::handle& value) {
    return json::parse(py::module_::import("json").attr("dumps")(value).cast<std::string>());
}

// The value or the error, as Python sees a value-or-error result.
py::object resultOf(std::expected<std::shared_ptr<DataSet>, ErrorObject>&& result) {
    // The error is returned as an ordinary object and not raised, so a test can inspect it like
    // any other value.
    if (!result) return py::cast(std::move(result.error()));
    return py::cast(std::move(*result));
}

}  // namespace

void addEisValues(py::module_& m) {
    m.def(
        "make_eis_header", [](const py::dict& form) { return json::value_to<LiveDataHeaderEis>(toJson(form)); },
        py::arg("header"), "An impedance live-data header from its JSON form.");
    m.def(
        "make_eis_row", [](const py::dict& form) { return json::value_to<LiveDataRowEis>(toJson(form)); },
        py::arg("row"), "An impedance live-data row from its JSON form (the event's six lists).");
    m.def(
        "make_eis_waves", [](const py::dict& form) { return json::value_to<LiveDataWavesEis>(toJson(form)); },
        py::arg("waves"), "A wave fragment from its JSON form (paths_waves, offset, full_wave_size).");
    // Only the header may be given by position. The five table arguments share one type, so a
    // swapped pair would go unnoticed by the conversion; naming them rules that out.
    m.def(
        "make_eis_dataset",
        [](const py::dict& header, EisDataset::Tables impedances, EisDataset::Tables paths,
           EisDataset::Tables pathsWaves, EisDataset::Tables asyncPaths, EisDataset::Tables potentiostats,
           EisDataset::Columns meta, const py::object& jobInfo) {
            // Taken as a plain object so that None can stand for default job information; anything
            // else is read as its JSON form.
            JobInfo info = jobInfo.is_none() ? JobInfo{} : jobInfoFromJson(toJson(jobInfo));
            return std::make_shared<EisDataset>(json::value_to<LiveDataHeaderEis>(toJson(header)),
                                                std::move(impedances), std::move(paths), std::move(pathsWaves),
                                                std::move(asyncPaths), std::move(potentiostats), std::move(meta),
                                                std::move(info));
        },
        py::arg("header"), py::kw_only(), py::arg("impedances") = EisDataset::Tables{},
        py::arg("paths") = EisDataset::Tables{}, py::arg("paths_waves") = EisDataset::Tables{},
        py::arg("async_paths") = EisDataset::Tables{}, py::arg("potentiostats") = EisDataset::Tables{},
        py::arg("meta") = EisDataset::Columns{}, py::arg("job_info") = py::none(),
        "An impedance dataset over the header (its JSON form) and the tables as given, column by column "
        "(tables[entry][column][row], waves[path][wave][sample]); `job_info` is the job information's JSON form.");

    m.def(
        "run_eis_jobs_with_result",
        [](ScriptedWorkstation& workstation, const py::list& events, const EisDataset& result,
           const std::string& jobId) {
            // Encoded once and before the handler is registered, so a dataset that cannot be
            // encoded raises in the calling Python code and no job is scripted.
            auto binary = eisDatasetToBinary(result);
            if (!binary)
                throw py::value_error("the dataset cannot be encoded: " + binary.error().getMessageFormatted());
            ScriptedWorkstation::JobRun run;
            run.jobId = jobId;
            // The events are converted now, while the interpreter lock is held; the handler then
            // works on C++ values alone and touches no Python object. An event that is not a dict
            // makes as_object throw.
            for (const py::handle& event : events) run.events.push_back(toJson(event).as_object());
            // The empty job type matches any job. The handler owns the run and the encoded dataset
            // but only refers to the workstation, which must outlive it.
            workstation.onJob("", [&workstation, run, binary = std::move(*binary)](const json::object& job) {
                // Stored before the run is returned, so the result is in place when the client has
                // seen the last event. The payload is copied, not moved, which leaves it intact
                // for the next job.
                putJobResult(workstation, job, run.jobId,
                             JobResultResource{.resourceId = "result-" + run.jobId,
                                               .subType = "DATASET_AC",
                                               .name = "impedance result",
                                               .dataHeader = json::value_from(binary.header).as_object(),
                                               .numberOfRows = binary.number_of_rows,
                                               .payload = binary.payload});
                return run;
            });
        },
        py::arg("workstation"), py::arg("events"), py::arg("result"), py::arg("job_id") = "job-0001",
        "Runs every started job with the given live-data events and then holds `result` as the job's result "
        "resource (its binary form), as the workstation does after an impedance job.");

    m.def(
        "run_job_and_fetch_result",
        [](AbstractMeasurementJob& job, const std::string& host, const std::string& port) {
            ErrorObject error;
            // A placeholder that never reaches Python: it is replaced whenever the run succeeds,
            // and it is not read when the run fails.
            std::expected<std::shared_ptr<DataSet>, ErrorObject> result = std::unexpected(ErrorObject{});
            {
                // The job's live-data handlers take the interpreter lock on the client's thread.
                py::gil_scoped_release release;
                // Declared after the lock release and so destroyed before the lock is taken back;
                // client threads waiting for the interpreter can still finish while the link shuts
                // down.
                VorlanLink link(host, port, 0, "", "");
                error = link.connect();
                // A failed connection skips both the job and the disconnect. A failed job skips
                // only the fetch, and the link is still disconnected.
                if (error.isNone()) {
                    error = link.doJob(job);
                    if (error.isNone()) result = link.getJobResultData(job);
                    link.disconnect();
                }
            }
            // The lock is held again from here on, as building Python objects needs it. A failed
            // run gives (error, None); after a good run the first item is an error object that
            // reports none, and the second is the dataset or the fetch's own error.
            if (!error.isNone()) return py::make_tuple(error, py::object(py::none()));
            return py::make_tuple(error, resultOf(std::move(result)));
        },
        py::arg("job"), py::arg("host"), py::arg("port"),
        "Connects the C++ client, runs `job` to its end, fetches its result data and disconnects: (the error of "
        "the run, the dataset or the error of the fetch; None when the run failed).");
}

}  // namespace vorlan_test_companion
