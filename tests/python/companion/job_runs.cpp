// Runs a job that Python built through the C++ client against a workstation on loopback: until
// the module binds its own client, this is how the suites see a job's whole run, its live data
// and its last job information.

#include <pybind11/pybind11.h>

#include <string>

#include "client/vorlan_link.hpp"
#include "companion.hpp"
#include "jobs/model/abstract_measurement_job.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addJobRuns(py::module_& m) {
    m.def(
        "run_job",
        [](AbstractMeasurementJob& job, const std::string& host, const std::string& port) {
            ErrorObject error;
            {
                // The job's live-data handlers take the interpreter lock on the client's thread.
                py::gil_scoped_release release;
                VorlanLink link(host, port, 0, "", "");
                error = link.connect();
                if (error.isNone()) {
                    error = link.doJob(job);
                    link.disconnect();
                }
            }
            return error;
        },
        py::arg("job"), py::arg("host"), py::arg("port"),
        "Connects the C++ client, runs `job` to its end and disconnects: the error of the run, or of the "
        "connection when it failed.");
}

}  // namespace vorlan_test_companion
