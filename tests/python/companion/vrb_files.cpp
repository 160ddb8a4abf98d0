// Small ".vrb" files made to order for the Python suites: a DC or an impedance dataset encoded as
// the workstation stores a job result, behind the JSON metadata and the zero byte.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "companion.hpp"
#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

// Lays the file out as JSON text, one zero byte, payload: 300 bytes of metadata and a payload of
// 40 make 341 bytes. The serializer escapes control characters inside strings, so the first zero
// byte is the separator, even when the payload holds zeros of its own.
py::bytes container(const char* subType, json::value dataHeader, std::uint64_t rows, const std::string& payload,
                    std::uint64_t protocolVersion, const std::string& jobId) {
    JobInfo info;
    info.job_id = jobId;
    info.status = JobStatusEnum::FINISHED;
    // "size" counts the payload alone, without the metadata and the zero byte. It is taken from
    // the payload passed in, so the two agree.
    json::object metadata{
        {"size", payload.size()},
        {"workstation_info", {{"protocol_version", protocolVersion}, {"serial_number", "QN4-1"}}},
        {"header",
         {{"job_data_header", std::move(dataHeader)}, {"job_info", jobInfoToJson(info)}, {"number_of_rows", rows}}},
        {"sub_type", subType},
        {"name", "result 1"}};
    std::string bytes = json::serialize(metadata);
    // Pushed as a single character, because appending the literal "\0" as a C string would add
    // nothing.
    bytes.push_back('\0');
    bytes.append(payload);
    return py::bytes(bytes);
}

}  // namespace

void addVrbFiles(py::module_& m) {
    m.def(
        "vrb_dc_file",
        [](const std::vector<double>& time, const std::vector<double>& voltage, std::uint64_t protocolVersion) {
            // The tracks stand in the order of the column headers, time before voltage. Changing
            // one list without the other would put samples under the wrong name and unit.
            DcDataset dataset(
                LiveDataHeader("Ramp", "R", {ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:U")}),
                DcDataset::Tracks{time, voltage}, JobInfo{});
            // value() throws if the encoding failed, so Python gets an exception and no half-made
            // file.
            const std::string payload = dcDatasetToBinary(dataset).value();
            // The header's row count is 0 here whatever the length of `time`, so a test must not
            // take the number of samples from it.
            return container("DATASET_DC", json::value_from(dataset.getHeader()), 0, payload, protocolVersion,
                             "vrb-dc");
        },
        py::arg("time"), py::arg("voltage"), py::arg("protocol_version") = 12,
        "A \".vrb\" file of a DC dataset with the columns time (s) and voltage (V, \"MAIN:1:U\").");
    m.def(
        "vrb_eis_file",
        [](std::size_t rows, std::uint64_t protocolVersion) {
            const EisDataset dataset = EisFixtures::standardParts(rows, 5.0).build();
            auto binary = eisDatasetToBinary(dataset).value();
            // Header and payload both come from the same encoding result, so they describe each
            // other. Unlike the DC file, this one states its row count.
            return container("DATASET_AC", json::value_from(binary.header), rows, binary.payload, protocolVersion,
                             "vrb-ac");
        },
        py::arg("rows"), py::arg("protocol_version") = 12,
        "A \".vrb\" file of an impedance dataset of `rows` rows (the standard fixture of the C++ tests).");
}

}  // namespace vorlan_test_companion
