// SwitchOnInfo values for the Python suites: scripts never build one, they get it from a switch-on
// job's result, so the suites need it made to order.

#include <pybind11/pybind11.h>

#include "companion.hpp"
#include "jobs/parameters/control/switching_parameters.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addSwitchOnValues(py::module_& m) {
    m.def(
        "make_switch_on_info",
        [](double appliedBias, double voltage, double current) {
            return SwitchOnInfo{appliedBias, voltage, current};
        },
        py::arg("applied_bias"), py::arg("voltage"), py::arg("current"),
        "A SwitchOnInfo of the module with the three values.");
}

}  // namespace vorlan_test_companion
