#pragma once
// File-system paths from Python: anything os.fspath accepts (str, bytes, os.PathLike). Text is encoded the
// way Python itself would open the file (os.fsencode), so a name that round-trips through os.listdir works.
// Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>

#include "file_io/file_name.hpp"

namespace vorlan_python {

// A name with a zero character raises TypeError, as for any argument the path protocol cannot
// make a file name of: the library's calls would cut it short and reach another file.
inline std::filesystem::path pathArgument(const pybind11::object& argument) {
    namespace py = pybind11;
    py::module_ os = py::module_::import("os");
    py::object raw = os.attr("fsencode")(os.attr("fspath")(argument));
    std::filesystem::path path(raw.cast<std::string>());
    if (FileName::hasZeroCharacter(path)) throw py::type_error(std::string(FileName::ZERO_CHARACTER_REASON));
    return path;
}

}  // namespace vorlan_python
