#pragma once
// A hardware property value between Python and the library. Python's int is unbounded and bool is
// one of its subclasses, so the conversion decides the alternative itself rather than leaving it to
// the first caster that happens to accept the object.

#include <pybind11/pybind11.h>

#include "jobs/parameters/control/hardware_property_value.hpp"

namespace vorlan_python {

// bool stays bool; an int within 32 bits is the int alternative, a wider one the double; a float or
// any object with __float__ is the double; a str is the string. None and anything else raise
// TypeError, an int too large even for a double raises OverflowError.
HardwarePropertyValue hardwarePropertyValueFromPython(pybind11::handle value);

pybind11::object hardwarePropertyValueToPython(const HardwarePropertyValue& value);

}  // namespace vorlan_python
