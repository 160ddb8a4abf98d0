// The ".vrb" importer for Python: the "With Header" snapshot of a job result, from memory or from a
// file, as a DcDataset or an EisDataset. Failures come back as ErrorObject values; only arguments of
// the wrong Python type raise, and so does a file name with a zero character, which the conversion
// of its argument refuses.

#include <pybind11/pybind11.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "common/most_derived_cast.hpp"
#include "common/path_argument.hpp"
#include "files/vrb/vrb_importer.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "json_common/logging/error_object.hpp"
#include "registrations.hpp"
#include "runtime/interpreter_gate.hpp"

namespace py = pybind11;

namespace {

using Imported = std::expected<std::shared_ptr<DataSet>, ErrorObject>;

// The dataset as the class of its dynamic type, sharing the import's ownership; or the error.
py::object datasetOrError(Imported&& result) {
    // The import functions have returned by now and their InterpreterRelease is gone, so the lock
    // is held again and Python objects may be created.
    if (result) return vorlan_python::castDataset(*result);
    // The error becomes an ordinary return value; nothing is raised, so a script has to look at
    // the type of what it gets.
    return py::cast(std::move(result.error()));
}

// The imported dataset itself when it is of the wanted kind, never a copy.
template <class Wanted>
py::object typed(Imported&& result) {
    // Only a successful import is tested. Asking for a DcDataset when the file gave an EisDataset
    // makes the cast yield null, and the mismatch error replaces the dataset.
    if (result && !std::dynamic_pointer_cast<Wanted>(*result)) {
        return py::cast(VrbImporter::makeTypeMismatchError());
    }
    // Reached with a dataset of the wanted kind or with the import's own error, which passes
    // through unchanged.
    return datasetOrError(std::move(result));
}

// The bytes and the importer's setting (another thread may change it) are copied while the
// interpreter lock is held; decoding runs without it.
Imported fromMemory(const VrbImporter& importer, const py::bytes& data) {
    // Copies by length, so zero bytes inside the container are kept. The container is in memory
    // twice while it is decoded.
    std::string bytes = data;
    const VrbImporter copy = importer;
    // Has to stay below the two copies. From here to the return no Python object may be touched,
    // and the data argument is one.
    vorlan_python::InterpreterRelease unlocked;
    // The result is built before the locals are destroyed. The lock is then taken back first, as
    // unlocked was declared last, and the copies go after it.
    return copy.importFromMemory(bytes);
}

// Same order as fromMemory, with a path in place of the bytes: convert, copy the importer, release
// the lock, import.
Imported fromFile(const VrbImporter& importer, const py::object& filename) {
    // Reads a Python object and may raise, so it runs before the lock is released.
    const std::filesystem::path path = vorlan_python::pathArgumentWithoutZero(filename);
    const VrbImporter copy = importer;
    // Covers the file access as well as the decoding, so a slow disk does not hold up other Python
    // threads.
    vorlan_python::InterpreterRelease unlocked;
    return copy.importFromFile(path);
}

// Starts with a blank line and ends with a newline, so it fits between the summary and the returns
// line that doc() adds.
constexpr const char* MEMORY_TAIL = "\n\n    :param data: The complete ``.vrb`` container as bytes\n";
constexpr const char* FILE_TAIL = "\n\n    :param filename: Full path and filename of the file to be imported\n";

// Joins the parts of a method's help text: a summary, one of the two tails, then the returns line,
// each indented by four spaces as in the handwritten texts.
std::string doc(const char* first, const char* tail, const char* returns) {
    // The first operand has to be a std::string, since two character pointers cannot be added.
    return std::string("\n    ") + first + tail + "    :returns: " + returns + "\n";
}

constexpr const char* CLASS_DOC =
    "\n    Class to import \"With Header\" binary dataset snapshot files (``.vrb``).\n\n"
    "    Such a file is produced by the resource browser of the data acquisition system (the download\n"
    "    with header) and is a self-contained snapshot of a job result. A DATASET_DC file yields a\n"
    "    :class:`vorlan_link.DcDataset`, a DATASET_AC file an :class:`vorlan_link.EisDataset`.\n\n"
    "    A file of an older protocol version is read with the layout of its version; a file of a newer\n"
    "    one is rejected with ``ErrorCodeEnum.PROTOCOL_VERSION_MISMATCH``. All failures are reported as\n"
    "    :class:`vorlan_link.ErrorObject`; no exceptions are raised.\n";

}  // namespace

namespace vorlan_python {

// Binds the same import in three forms, each from memory and from a file: any dataset, DC only and
// EIS only. The lambdas differ just in the source function and in whether typed() checks the
// result.
void init_vrb_importer(py::module_& m) {
    py::class_<VrbImporter> c(m, "VrbImporter", CLASS_DOC);
    // The default of False means that a file from a newer protocol version is rejected unless the
    // script asks otherwise.
    c.def(py::init<bool>(), py::arg("ignore_protocol_version_mismatch") = false,
          "\n    Create an importer for ``.vrb`` files.\n\n"
          "    :param ignore_protocol_version_mismatch: with True, files written by a newer protocol version\n"
          "        are imported instead of being rejected with ``PROTOCOL_VERSION_MISMATCH``; files of an\n"
          "        older version are imported either way\n");
    // Takes bytes only; a bytearray raises TypeError before the import starts. The text from doc()
    // is a temporary that lasts until this statement ends, which is enough because pybind11 keeps
    // its own copy.
    c.def(
        "import_from_memory",
        [](const VrbImporter& x, const py::bytes& data) { return datasetOrError(fromMemory(x, data)); },
        py::arg("data"),
        doc("Import a ``.vrb`` snapshot held in memory.", MEMORY_TAIL,
            "DataSet (DcDataset or EisDataset) on success, ErrorObject on failure")
            .c_str());
    // The file name is taken as a plain object, so its conversion and any exception from it happen
    // in fromFile.
    c.def(
        "import_from_file",
        [](const VrbImporter& x, const py::object& filename) { return datasetOrError(fromFile(x, filename)); },
        py::arg("filename"),
        doc("Import a ``.vrb`` snapshot from a file.", FILE_TAIL,
            "DataSet (DcDataset or EisDataset) on success, ErrorObject on failure")
            .c_str());
    // The template argument is the only place that fixes the wanted kind. The whole container is
    // decoded before the kind is checked, so a mismatch costs as much as a successful import.
    c.def(
        "import_from_memory_as_dc_dataset",
        [](const VrbImporter& x, const py::bytes& data) { return typed<DcDataset>(fromMemory(x, data)); },
        py::arg("data"),
        doc("Import a ``.vrb`` snapshot held in memory as a :class:`vorlan_link.DcDataset`.", MEMORY_TAIL,
            "DcDataset on success, ErrorObject on failure, also when the file holds no DC dataset")
            .c_str());
    c.def(
        "import_from_file_as_dc_dataset",
        [](const VrbImporter& x, const py::object& filename) { return typed<DcDataset>(fromFile(x, filename)); },
        py::arg("filename"),
        doc("Import a ``.vrb`` snapshot from a file as a :class:`vorlan_link.DcDataset`.", FILE_TAIL,
            "DcDataset on success, ErrorObject on failure, also when the file holds no DC dataset")
            .c_str());
    // An AC file passes here and comes back as the same object that import_from_memory would give.
    c.def(
        "import_from_memory_as_eis_dataset",
        [](const VrbImporter& x, const py::bytes& data) { return typed<EisDataset>(fromMemory(x, data)); },
        py::arg("data"),
        doc("Import a ``.vrb`` snapshot held in memory as an :class:`vorlan_link.EisDataset`.", MEMORY_TAIL,
            "EisDataset on success, ErrorObject on failure, also when the file holds no AC dataset")
            .c_str());
    c.def(
        "import_from_file_as_eis_dataset",
        [](const VrbImporter& x, const py::object& filename) { return typed<EisDataset>(fromFile(x, filename)); },
        py::arg("filename"),
        doc("Import a ``.vrb`` snapshot from a file as an :class:`vorlan_link.EisDataset`.", FILE_TAIL,
            "EisDataset on success, ErrorObject on failure, also when the file holds no AC dataset")
            .c_str());
    // Affects imports that start afterwards. One already running works on its own copy of the
    // importer and keeps the setting it began with.
    c.def("set_ignore_protocol_version_mismatch", &VrbImporter::setIgnoreProtocolVersionMismatch, py::arg("ignore"),
          "\n    Enable or disable rejecting files written by a newer protocol version than the library.\n\n"
          "    Files of an older protocol version are always read with the layout of their version.\n\n"
          "    :param ignore: True to import files of a newer protocol version anyway\n");
    c.def("get_ignore_protocol_version_mismatch", &VrbImporter::getIgnoreProtocolVersionMismatch,
          "\n    Check whether files written by a newer protocol version are imported anyway.\n\n"
          "    :returns: True when the protocol version check is disabled\n");
}

}  // namespace vorlan_python
