// The client's family: the records its queries return.

#include <pybind11/pybind11.h>

#include "registrations.hpp"
#include "workstation_records.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_link_job_wrap(py::module_& m) {
    registerWorkstationRecords(m);
}

}  // namespace vorlan_python
