// The workstation's record of one job, read-only from Python.

#include <pybind11/pybind11.h>

#include "jobs/model/jobinfo.hpp"
#include "json_common/logging/error_formatters.hpp"
#include "registrations.hpp"
#include "runtime/python_references.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

py::dict userMetadata(const JobInfo& info) {
    py::dict metadata;
    // The map is ordered by the keys' bytes, and the dictionary keeps that insertion order.
    for (const auto& [key, value] : info.job_meta) {
        metadata[py::str(key)] = py::str(value);
    }
    return metadata;
}

}  // namespace

void init_job_info(py::module_& m) {
    constexpr auto view = py::return_value_policy::reference_internal;
    py::class_<JobInfo>(m, "JobInfo", "Contains information about the job.", showsWhatItKeepsAlive())
        .def("get_job_id", [](const JobInfo& self) { return self.job_id; })
        .def("get_status", [](const JobInfo& self) { return self.status; })
        .def("get_status_string", &JobInfo::getStatusString)
        .def("get_status_detail", [](const JobInfo& self) { return self.status_detail; })
        .def("get_status_detail_string", &JobInfo::getStatusDetailString)
        // Views into the record: the returned object keeps the record alive and writes through to it.
        .def(
            "get_error", [](JobInfo& self) -> ErrorObject& { return self.error; }, view)
        .def(
            "get_error_message",
            [](const JobInfo& self) { return ErrorFormatters::DefaultErrorFormatter{}.getFormatted(self.error); }, view)
        .def(
            "get_creation_date", [](const JobInfo& self) { return self.created; }, view)
        .def(
            "get_start_date", [](const JobInfo& self) { return self.started; }, view)
        .def(
            "get_end_date", [](const JobInfo& self) { return self.ended; }, view)
        .def("get_user_metadata", &userMetadata, view)
        .def(
            "get_job_options", [](JobInfo& self) -> JobOptions& { return self.options; }, view);
}

}  // namespace vorlan_python
