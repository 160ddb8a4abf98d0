// Impedance records and datasets with content, built from their JSON forms and tables, which
// Python code cannot make through the module itself.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <utility>

#include "companion.hpp"
#include "jobs/ac/dataset/eisdataset.hpp"
#include "jobs/ac/live_data/livedataroweis_json.hpp"
#include "jobs/ac/live_data/livedatawaveseis_json.hpp"
#include "jobs/common/jobinfo_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

json::value toJson(const py::handle& value) {
    return json::parse(py::module_::import("json").attr("dumps")(value).cast<std::string>());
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
    m.def(
        "make_eis_dataset",
        [](const py::dict& header, EisDataset::Tables impedances, EisDataset::Tables paths,
           EisDataset::Tables pathsWaves, EisDataset::Tables asyncPaths, EisDataset::Tables potentiostats,
           EisDataset::Columns meta, const py::object& jobInfo) {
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
}

}  // namespace vorlan_test_companion
