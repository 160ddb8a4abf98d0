// The service job that makes the workstation take a stored resource as its calibration mesh file.

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "calibration/calibration_job_binding.hpp"
#include "jobs/calibration/jobs/set_mesh_json_file/set_mesh_json_file_job.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_set_mesh_json_file_job(py::module_& calibration) {
    // Without a bound constructor Python cannot build this type itself; it gets one through the
    // job's `parameters`, where assigning `resource_id` changes the job's own field.
    py::class_<SetMeshJsonFileJob::SerializableParameters>(calibration, "SetMeshJsonFileParametersPy",
                                                           showsWhatItKeepsAlive())
        .def_readwrite("resource_id", &SetMeshJsonFileParameters::resource_id);

    py::class_<SetMeshJsonFileJob, AbstractMeasurementJob> job(calibration, "SetMeshJsonFileJob");
    job.def(py::init([](std::string resourceId) {
                // The job starts with default options. It is a GuardedJob behind a pointer of the
                // registered class, because the unique_ptr that pybind11 takes over is typed by
                // that class.
                return std::unique_ptr<SetMeshJsonFileJob>(std::make_unique<GuardedJob<SetMeshJsonFileJob>>(
                    SetMeshJsonFileParameters{std::move(resourceId)}, JobOptions{}));
            }),
            py::arg("resource_id"), "\n    SetMeshJsonFileJob - No customer should call this job\n");
    bindParametersProperty(job, "SetMeshJsonFileParametersPy");
}

}  // namespace vorlan_python
