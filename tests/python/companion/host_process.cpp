// What a host program does to the process that the module lives in, for the suites that check the
// module leaves it alone or does not depend on it.

#include <pybind11/pybind11.h>

#include <locale>
#include <string>

#include "companion.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addHostProcess(py::module_& m) {
    m.def(
        "set_global_cpp_locale",
        [](const std::string& name) {
            const std::string previous = std::locale().name();
            std::locale::global(std::locale(name));
            return previous;
        },
        py::arg("name"),
        "Makes the named locale the process's global C++ locale, as other C++ code of a host may; the name of the "
        "one before. Raises RuntimeError for a locale the machine does not have.");
}

}  // namespace vorlan_test_companion
