#pragma once
// File-system paths from Python: anything os.fspath accepts (str, bytes, os.PathLike). Text is encoded the
// way Python itself would open the file (os.fsencode), so a name that round-trips through os.listdir works.
// Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>

namespace vorlan_python {

inline std::filesystem::path pathArgument(const pybind11::object& argument) {
    namespace py = pybind11;
    py::module_ os = py::module_::import("os");
    py::object raw = os.attr("fsencode")(os.attr("fspath")(argument));
    return std::filesystem::path(raw.cast<std::string>());
}

}  // namespace vorlan_python
