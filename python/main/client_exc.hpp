#pragma once
// The raising client: VorlanLinkExc, whose failures arrive as VorlanLinkException.

#include <pybind11/pybind11.h>

namespace vorlan_python {

void registerRaisingClient(pybind11::module_& m);

}  // namespace vorlan_python
