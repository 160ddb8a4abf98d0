// What switching a potentiostat on reports back: the bias it applied and what it measured then.
// Objects come only from the switch-on job's result.

#include <pybind11/pybind11.h>

#include "jobs/parameters/control/switching_parameters.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_switch_on_info(py::module_& m) {
    py::class_<SwitchOnInfo>(m, "SwitchOnInfo")
        .def_readwrite("applied_bias", &SwitchOnInfo::applied_bias, "the bias that was actually applied")
        .def_readwrite("voltage", &SwitchOnInfo::voltage, "output voltage of the potentiostat")
        .def_readwrite("current", &SwitchOnInfo::current, "output current of the potentiostat");
}

}  // namespace vorlan_python
