/*
 * Turns three C++ structs into Python classes whose attributes read straight from the struct's
 * members. A script can neither construct them nor assign to them, so their values come from C++
 * code that returns such a struct.
 */
#include "main/workstation_records.hpp"

#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/configuration/device/workstation_status_json.hpp"
#include "json_common/connection/websocket_connection_info_json.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Run this before binding functions that return these types: pybind11 writes a signature when a
// function is bound and shows the raw C++ name of a type it does not know yet.
void registerWorkstationRecords(py::module_& m) {
    py::class_<WorkstationInfo>(m, "WorkstationInfo")
        .def_readonly("protocol_version", &WorkstationInfo::protocol_version)
        .def_readonly("serial_number", &WorkstationInfo::serial_number)
        .def_readonly("model_name", &WorkstationInfo::model_name)
        .def_readonly("firmware_version", &WorkstationInfo::firmware_version)
        .def_readonly("firmware_build_id", &WorkstationInfo::firmware_build_id)
        .def_readonly("cpu_card_uuid", &WorkstationInfo::cpu_card_uuid)
        .def_readonly("system_mac", &WorkstationInfo::system_mac)
        .def_readonly("system_name", &WorkstationInfo::system_name)
        .def_readonly("mode", &WorkstationInfo::mode);

    // A member of a standard container or chrono type needs the matching pybind11 converter header
    // visible in this file; without it the binding compiles, but reading the attribute raises a
    // TypeError.
    py::class_<WorkstationStatus>(m, "WorkstationStatus")
        .def_readonly("uptime", &WorkstationStatus::uptime)
        .def_readonly("busy", &WorkstationStatus::busy)
        .def_readonly("last_dc_calibration", &WorkstationStatus::last_dc_calibration);

    py::class_<WebsocketConnectionInfo>(m, "WebsocketConnectionInfo")
        .def_readonly("connection_id", &WebsocketConnectionInfo::connection_id)
        .def_readonly("connected_since", &WebsocketConnectionInfo::connected_since)
        .def_readonly("remote_addr", &WebsocketConnectionInfo::remote_addr)
        .def_readonly("remote_port", &WebsocketConnectionInfo::remote_port)
        .def_readonly("target", &WebsocketConnectionInfo::target)
        .def_readonly("user_agent", &WebsocketConnectionInfo::user_agent)
        .def_readonly("using_tls", &WebsocketConnectionInfo::using_tls);
}

}  // namespace vorlan_python
