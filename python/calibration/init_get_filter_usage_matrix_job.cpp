// The service job that asks for the filter usage matrix of a TBX8 card path, for Python: the
// matrix is a list of pairs of unsigned numbers whose meaning is the workstation's.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>

#include "calibration/calibration_job_binding.hpp"
#include "jobs/calibration/jobs/get_filter_usage_matrix/get_filter_usage_matrix_job.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_get_filter_usage_matrix_job(py::module_& calibration) {
    py::class_<FilterUsageMatrix>(calibration, "FilterUsageMatrix")
        .def(py::init<>())
        .def_readwrite("matrix", &FilterUsageMatrix::matrix, "filter matrix");

    using Parameters = GetFilterUsageMatrixJob::SerializableParameters;
    py::class_<Parameters>(calibration, "GetFilterUsageMatrixParametersPy", showsWhatItKeepsAlive())
        .def_readwrite("tbx8_path", &GetFilterUsageMatrixParameters::tbx8_path);

    py::class_<GetFilterUsageMatrixJob, AbstractMeasurementJob> job(calibration, "GetFilterUsageMatrixJob");
    job.def(py::init([](std::string path) {
                return std::unique_ptr<GetFilterUsageMatrixJob>(std::make_unique<GuardedJob<GetFilterUsageMatrixJob>>(
                    GetFilterUsageMatrixParameters{std::move(path)}, JobOptions{}));
            }),
            py::arg("tbx8_path"), "\n     GetFilterUsageMatrixJob job - No customer should call this job\n");
    bindParametersProperty(job, "GetFilterUsageMatrixParametersPy");
    job.def(
        "get_job_result",
        [](const GetFilterUsageMatrixJob& self) {
            return readResult(self, [](const GetFilterUsageMatrixJob& j) { return j.getJobResult(); });
        },
        "\n");
    addHasJobResult(job);
}

}  // namespace vorlan_python
