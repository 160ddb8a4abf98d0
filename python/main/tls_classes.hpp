#pragma once
// The TLS trust settings a script hands to the client, and what a connect learnt of the server's
// certificates.

#include <pybind11/pybind11.h>

namespace vorlan_python {

void registerTlsClasses(pybind11::module_& m);

}  // namespace vorlan_python
