// Records the client returns, built from their JSON forms, so the Python suites can read the value
// classes without a workstation; and the real client's answers over the loopback socket.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <expected>
#include <string>

#include "client/vorlan_link.hpp"
#include "companion.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/configuration/device/workstation_status_json.hpp"
#include "json_common/connection/websocket_connection_info_json.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

// The dict becomes text through Python's json.dumps and is then parsed by Boost.JSON, so the
// caller must hold the interpreter lock. A value json.dumps refuses raises its own Python error. A
// NaN gets past json.dumps as the bare word NaN, and the parser, with its default options, then
// throws.
json::value toJson(const py::handle& value) {
    return json::parse(py::module_::import("json").attr("dumps")(value).cast<std::string>());
}

// Value and error both come back as plain Python objects, so the test tells them apart by type. It
// moves out of its argument, which is spent afterwards, and creates Python objects, so it must run
// with the interpreter lock held.
template <class T>
py::object castResult(std::expected<T, ErrorObject>&& result) {
    if (!result) {
        return py::cast(std::move(result.error()));
    }
    return py::cast(std::move(*result));
}

}  // namespace

void addValueRecords(py::module_& m) {
    m.def("job_info_from_json", [](const py::dict& form) { return jobInfoFromJson(toJson(form)); });
    m.def("workstation_info_from_json",
          [](const py::dict& form) { return json::value_to<WorkstationInfo>(toJson(form)); });
    m.def("workstation_status_from_json",
          [](const py::dict& form) { return json::value_to<WorkstationStatus>(toJson(form)); });
    m.def("connection_info_from_json",
          [](const py::dict& form) { return json::value_to<WebsocketConnectionInfo>(toJson(form)); });
    m.def(
        "query_workstation",
        [](const std::string& host, const std::string& port) {
            std::expected<WorkstationInfo, ErrorObject> info;
            std::expected<WorkstationStatus, ErrorObject> status;
            std::expected<SettingsSet, ErrorObject> settings;
            {
                // From here to the end of the block nothing may touch a Python object. The client
                // is declared after this guard and so is destroyed before the lock is taken back.
                py::gil_scoped_release release;
                VorlanLink link(host, port, 0, "", "");
                // Without a connection no query is sent, and all three results carry this one
                // error: two copies, then a move at its last use.
                if (ErrorObject failed = link.connect(); !failed.isNone()) {
                    info = std::unexpected(failed);
                    status = std::unexpected(failed);
                    settings = std::unexpected(std::move(failed));
                } else {
                    // The three queries do not depend on each other: if this one fails, the next
                    // two are still asked and may hold values.
                    info = link.getWorkstationInfo();
                    status = link.getWorkstationStatus();
                    settings = link.getSettings();
                    link.disconnect();
                }
            }
            return py::make_tuple(castResult(std::move(info)), castResult(std::move(status)),
                                  castResult(std::move(settings)));
        },
        py::arg("host"), py::arg("port"),
        "The workstation's identity, status and settings as the real client reads them, each the value or "
        "the error.");
}

}  // namespace vorlan_test_companion
