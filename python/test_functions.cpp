#include "test_functions.hpp"

#include <cmath>

namespace py = pybind11;

namespace vorlan_python {

std::int64_t add(std::int32_t a, std::int32_t b) {
    // Widened, so a sum past the 32-bit range comes back as the number it is instead of wrapping.
    return static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b);
}

double factorial(double x) {
    double result = 1.0;
    for (int repetition = 0; repetition < 100000; ++repetition) {
        double product = 1.0;
        for (double k = 2.0; k <= x; k += 1.0) {
            product *= k;
            if (std::isinf(product)) {
                // Past 170! every further factor keeps it infinite; stop so huge arguments end.
                return product;
            }
        }
        result = product;
    }
    return result;
}

void defineTestFunctions(py::module_& m) {
    m.def("add", &add, "A test function of the language binding: adds two 32-bit integers.");
    m.def("factorial", &factorial, "A test function of the language binding: the factorial of the argument.");
}

}  // namespace vorlan_python
