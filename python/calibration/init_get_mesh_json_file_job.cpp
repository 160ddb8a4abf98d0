// The service job that fetches the workstation's calibration mesh file; its contents reach Python
// as bytes.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "calibration/calibration_job_binding.hpp"
#include "jobs/calibration/jobs/get_mesh_json_file/get_mesh_json_file_job.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_get_mesh_json_file_job(py::module_& calibration) {
    py::class_<GetMeshJsonFileJob, AbstractMeasurementJob> mesh(calibration, "GetMeshJsonFileJob");
    mesh.def(py::init([] {
                 // The explicit conversion gives pybind11 a pointer of the registered class, while
                 // the object stays a GuardedJob whose mutex readResult takes.
                 return std::unique_ptr<GetMeshJsonFileJob>(std::make_unique<GuardedJob<GetMeshJsonFileJob>>());
             }),
             "\n    GetMeshJsonFileJob job - No customer should call this job\n")
        .def(
            "get_job_result",
            [](const GetMeshJsonFileJob& self) {
                // Copied out under the job's mutex; the bytes object is built only after that is
                // released.
                const std::vector<std::byte> contents =
                    readResult(self, [](const GetMeshJsonFileJob& job) { return job.getJobResult(); });
                // The size is passed along, so zero bytes in the file do not end the result early,
                // and an empty file gives empty bytes. py::bytes makes its own copy, so the local
                // vector may go.
                return py::bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
            },
            "\n    Get the queried mesh file contents.\n\n    :returns: bytes object with the file contents\n");
    addHasJobResult(mesh);
}

}  // namespace vorlan_python
