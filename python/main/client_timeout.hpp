#pragma once
// Durations from Python for the client's time limits: a datetime.timedelta, or a float taken as
// seconds, to whole milliseconds truncated toward zero. An int is refused (a plain number of what?),
// and a value that no signed 64-bit count of milliseconds holds raises ValueError.

#include <pybind11/pybind11.h>

#include <chrono>

namespace vorlan_python {

struct ClientTimeout {
    std::chrono::milliseconds value{0};
};

bool loadClientTimeout(pybind11::handle source, ClientTimeout& into);
pybind11::handle castClientTimeout(const ClientTimeout& timeout);

}  // namespace vorlan_python

namespace pybind11::detail {

template <>
struct type_caster<vorlan_python::ClientTimeout> {
    PYBIND11_TYPE_CASTER(vorlan_python::ClientTimeout, const_name("datetime.timedelta"));
    bool load(handle source, bool) { return vorlan_python::loadClientTimeout(source, value); }
    static handle cast(const vorlan_python::ClientTimeout& timeout, return_value_policy, handle) {
        return vorlan_python::castClientTimeout(timeout);
    }
};

}  // namespace pybind11::detail
