#pragma once
// File-system paths from Python: anything os.fspath accepts (str, bytes, os.PathLike). Text is encoded the
// way Python itself would open the file (os.fsencode), so a name that round-trips through os.listdir works.
// Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>

#include "file_io/file_name.hpp"

namespace vorlan_python {

// A name with a zero character is handed on whole: every call of the library that takes a file
// name refuses it with its own error value (FILE_COULD_NOT_BE_OPENED) before anything is read or
// written, so a script's error path sees what a C++ caller's sees.
inline std::filesystem::path pathArgument(const pybind11::object& argument) {
    namespace py = pybind11;
    py::module_ os = py::module_::import("os");
    py::object raw = os.attr("fsencode")(os.attr("fspath")(argument));
    return std::filesystem::path(raw.cast<std::string>());
}

// For the calls whose argument conversion itself refuses a name with a zero character, with
// TypeError, as the conversion of the file-system path protocol does.
inline std::filesystem::path pathArgumentWithoutZero(const pybind11::object& argument) {
    std::filesystem::path path = pathArgument(argument);
    if (FileName::hasZeroCharacter(path)) throw pybind11::type_error(std::string(FileName::ZERO_CHARACTER_REASON));
    return path;
}

}  // namespace vorlan_python
