/*
 * Parses XML for Python and hands the outcome back as a return value, either the imported data or
 * an ErrorObject, so a script tells the two apart by class. The import methods work in two stages.
 * First fromMemory or fromFile turns the Python argument into a C++ value and parses it without
 * the interpreter lock; then importedOrError, or typed where one class is demanded, builds the
 * Python object with the lock held again. read_file_info and deserialize keep the same order in
 * their own lambdas, as their results have other types.
 */
#include <pybind11/pybind11.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "common/most_derived_cast.hpp"
#include "common/path_argument.hpp"
#include "files/measurement/measurement.hpp"
#include "files/measurement/vxml_importer.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "json_common/logging/error_object.hpp"
#include "registrations.hpp"
#include "runtime/interpreter_gate.hpp"

namespace py = pybind11;

namespace {

using VXml::VXmlImporter;
using Imported = std::expected<VXml::ImportedFile, ErrorObject>;

// Takes the result as an rvalue, so the imported file or the error moves into its Python object.
// The caller must hold the interpreter lock, because py::cast creates Python objects.
py::object importedOrError(Imported&& result) {
    if (result) {
        return py::cast(std::move(*result));
    }
    return py::cast(std::move(result.error()));
}

// The very object the import built, checked for its class, never copied.
template <class Wanted>
py::object typed(Imported&& result) {
    // The cast gives null for an object of another class and for an empty pointer, so both end as
    // a type mismatch. A failed import skips the test, and its own error reaches the script
    // instead of a mismatch.
    if (result && !std::dynamic_pointer_cast<Wanted>(result->object)) {
        return py::cast(VXmlImporter::makeTypeMismatchError());
    }
    return importedOrError(std::move(result));
}

// The bytes are copied while the lock is held; the parse then runs without it.
Imported fromMemory(const VXmlImporter& importer, const py::bytes& data) {
    // The length comes from the bytes object, so zero bytes inside the data do not cut the text
    // short.
    std::string text = data;
    vorlan_python::InterpreterRelease unlocked;
    return importer.importFromMemory(text);
}

Imported fromFile(const VXmlImporter& importer, const py::object& filename) {
    // Reading the Python argument needs the lock, so the path is made before the release; past
    // that point only C++ values are used.
    const std::filesystem::path path = vorlan_python::pathArgument(filename);
    vorlan_python::InterpreterRelease unlocked;
    return importer.importFromFile(path);
}

constexpr const char* MEMORY_DOC_TAIL =
    "\n\n    :param data: The complete XML standalone file as bytes\n"
    "    :returns: ImportedFile on success, ErrorObject on failure\n";
constexpr const char* FILE_DOC_TAIL =
    "\n\n    :param filename: Full path and filename of the file to be imported\n"
    "    :returns: ImportedFile on success, ErrorObject on failure\n";

// Adds the leading line break and indent, so `first` starts with its first word and the tail
// brings the blank line after it.
std::string doc(const char* first, const char* tail) {
    return std::string("\n    ") + first + tail;
}

}  // namespace

namespace vorlan_python {

void init_vxml_importer(py::module_& xml) {
    py::class_<VXmlImporter, std::shared_ptr<VXmlImporter>> c(xml, "VXmlImporter");
    c.def(py::init<>(),
          "\n    Class to import datasets from Vorlan XML format.\n\n"
          "    Every method returns the imported data on success or an ErrorObject on failure. A file whose\n"
          "    file-version lies outside the supported range is rejected with FILE_VERSION_NOT_SUPPORTED\n"
          "    rather than misread.\n");
    // The docstrings live in std::string objects that must outlive registration; pybind11 copies them.
    c.def(
        "import_from_memory",
        [](const VXmlImporter& x, const py::bytes& data) { return importedOrError(fromMemory(x, data)); },
        py::arg("data"), doc("Create an XmlSerializable from bytes in memory.", MEMORY_DOC_TAIL).c_str());
    c.def(
        "import_from_file",
        [](const VXmlImporter& x, const py::object& filename) { return importedOrError(fromFile(x, filename)); },
        py::arg("filename"), doc("Create an XmlSerializable from a file.", FILE_DOC_TAIL).c_str());
    // The class is checked only after the whole import, so a mismatch costs as much time as a
    // success. On success the script still gets the ImportedFile with its file information, not
    // the bare Measurement.
    c.def(
        "import_from_memory_as_measurement",
        [](const VXmlImporter& x, const py::bytes& data) { return typed<VXml::Measurement>(fromMemory(x, data)); },
        py::arg("data"), doc("Create a Measurement from bytes in memory.", MEMORY_DOC_TAIL).c_str());
    c.def(
        "import_from_memory_as_dc_dataset",
        [](const VXmlImporter& x, const py::bytes& data) { return typed<DcDataset>(fromMemory(x, data)); },
        py::arg("data"), doc("Create a DcDataset from bytes in memory.", MEMORY_DOC_TAIL).c_str());
    c.def(
        "import_from_memory_as_eis_dataset",
        [](const VXmlImporter& x, const py::bytes& data) { return typed<EisDataset>(fromMemory(x, data)); },
        py::arg("data"), doc("Create an EisDataset from bytes in memory.", MEMORY_DOC_TAIL).c_str());
    c.def(
        "import_from_file_as_measurement",
        [](const VXmlImporter& x, const py::object& f) { return typed<VXml::Measurement>(fromFile(x, f)); },
        py::arg("filename"), doc("Create a Measurement from a file.", FILE_DOC_TAIL).c_str());
    c.def(
        "import_from_file_as_dc_dataset",
        [](const VXmlImporter& x, const py::object& f) { return typed<DcDataset>(fromFile(x, f)); },
        py::arg("filename"), doc("Create a DcDataset from a file.", FILE_DOC_TAIL).c_str());
    c.def(
        "import_from_file_as_eis_dataset",
        [](const VXmlImporter& x, const py::object& f) { return typed<EisDataset>(fromFile(x, f)); },
        py::arg("filename"), doc("Create an EisDataset from a file.", FILE_DOC_TAIL).c_str());
    c.def(
        "read_file_info",
        [](const VXmlImporter& x, const py::object& filename) -> py::object {
            const std::filesystem::path path = pathArgument(filename);
            // Declared outside the inner block so that it outlives the release: the lock is back
            // at the block's closing brace, before py::cast needs it.
            std::expected<VXml::VorlanFileInfo, ErrorObject> info;
            {
                InterpreterRelease unlocked;
                info = x.readFileInfo(path);
            }
            if (info) {
                // Goes into a shared_ptr because that is the holder VorlanFileInfo is registered
                // with; Python then shares this object and no further copy is made.
                return py::cast(std::make_shared<VXml::VorlanFileInfo>(std::move(*info)));
            }
            return py::cast(std::move(info.error()));
        },
        py::arg("filename"),
        "\n    Read only the ``<vorlan-fileinfo>`` block of a file.\n\n"
        "    Only the beginning of the file is read, so this stays fast for multi-gigabyte datasets. Unsupported\n"
        "    format versions are not rejected here; check them with ``XmlFormatVersion.is_supported``.\n"
        "    :param filename: Full path and filename of the file to inspect\n"
        "    :returns: VorlanFileInfo on success, ErrorObject on failure\n");
    c.def(
        "deserialize",
        [](const VXmlImporter& x, const py::bytes& data) -> py::object {
            std::string text = data;
            // Starts out as a success with a null pointer, which the assignment below replaces
            // once the parse is done.
            std::expected<std::shared_ptr<VXml::XmlSerializable>, ErrorObject> result;
            {
                InterpreterRelease unlocked;
                result = x.deserialize(text);
            }
            // Tests whether the call succeeded, not whether the pointer inside is set.
            if (result) {
                return castXmlObject(*result);
            }
            return py::cast(std::move(result.error()));
        },
        py::arg("data"),
        "\n    Deserialize a plain XmlSerializable XML element from bytes.\n\n"
        "    The element carries no file-information block, so the current format version is assumed.\n"
        "    :param data: Bytes containing the XML element\n"
        "    :returns: the deserialized object on success, ErrorObject on failure\n");
}

}  // namespace vorlan_python
