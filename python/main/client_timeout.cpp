/*
 * Converts between Python durations and the whole milliseconds of a ClientTimeout. Loading takes a
 * timedelta or a float in seconds, returns false for other types and raises ValueError when the
 * count does not fit. Both directions first make sure the datetime C API is loaded, because its
 * macros read through that pointer.
 */
#include "main/client_timeout.hpp"

#include <datetime.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace py = pybind11;

namespace vorlan_python {

namespace {

void importDatetime() {
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
}

}  // namespace

bool loadClientTimeout(py::handle source, ClientTimeout& into) {
    importDatetime();
    if (!source) return false;
    if (PyDelta_Check(source.ptr())) {
        // Python keeps the sign in the days alone: minus one millisecond arrives as -1 day, 86399
        // s and 999000 us, which sums to -1000 us.
        const std::int64_t days = PyDateTime_DELTA_GET_DAYS(source.ptr());
        const std::int64_t seconds = PyDateTime_DELTA_GET_SECONDS(source.ptr());
        const std::int64_t microseconds = PyDateTime_DELTA_GET_MICROSECONDS(source.ptr());
        std::int64_t total = 0;
        if (__builtin_mul_overflow(days, std::int64_t{86400}, &total) ||
            __builtin_add_overflow(total, seconds, &total) ||
            __builtin_mul_overflow(total, std::int64_t{1000000}, &total) ||
            __builtin_add_overflow(total, microseconds, &total)) {
            throw py::value_error("the duration does not fit a count of milliseconds");
        }
        // Division drops the fraction towards zero, so 1500 us gives 1 and 999 us gives 0.
        into.value = std::chrono::milliseconds(total / 1000);
        return true;
    }
    if (PyFloat_Check(source.ptr())) {
        const double milliseconds = std::trunc(PyFloat_AsDouble(source.ptr()) * 1000.0);
        // 2^63 itself is not representable; every double below it is.
        if (!std::isfinite(milliseconds) || milliseconds >= 9223372036854775808.0 ||
            milliseconds < -9223372036854775808.0) {
            throw py::value_error("the duration does not fit a count of milliseconds");
        }
        into.value = std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
        return true;
    }
    // An int ends here too, since only floats count as seconds.
    return false;
}

py::handle castClientTimeout(const ClientTimeout& timeout) {
    importDatetime();
    const std::int64_t milliseconds = timeout.value.count();
    const auto days = static_cast<int>(milliseconds / 86400000);
    // The remainder keeps the sign; 90061001 ms splits into 1 day, 3661 s and 1000 us.
    const std::int64_t rest = milliseconds % 86400000;
    return PyDelta_FromDSU(days, static_cast<int>(rest / 1000), static_cast<int>((rest % 1000) * 1000));
}

}  // namespace vorlan_python
