#pragma once
// The Python exception of the raising client and the translator that makes it from the library's
// VorlanLinkException, carrying a copy of the error as its `error` attribute.

#include <pybind11/pybind11.h>

namespace vorlan_python {

void registerVorlanLinkException(pybind11::module_& m);

}  // namespace vorlan_python
