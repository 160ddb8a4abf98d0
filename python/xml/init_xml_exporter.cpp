/*
 * Turns serializable objects into XML as text, as a file or as a parsed element tree, using
 * options stored in each exporter. Failures leave in three ways: the two text methods return an
 * ErrorObject in place of the string, saving returns an ErrorObject in either case, and the
 * element tree method raises ValueError. Text is produced with the interpreter lock held
 * throughout. Saving instead copies the exporter and, where it can, the object, and then writes
 * the copies without the lock.
 */
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "common/path_argument.hpp"
#include "json_common/logging/error_object.hpp"
#include "registrations.hpp"
#include "runtime/signal_watch.hpp"
#include "xml/export_options.hpp"
#include "xml/vxml_exporter.hpp"
#include "xml/xml_snapshot.hpp"

namespace py = pybind11;

namespace {

// Needs the interpreter lock. The text is decoded as UTF-8 into a new str, so for a moment a large
// document exists twice in memory. An empty text still counts as a success, since the test looks
// at the result's state and not at its content.
py::object textOrError(std::expected<std::string, ErrorObject>&& result) {
    if (result) {
        return py::str(*result);
    }
    return py::cast(std::move(result.error()));
}

}  // namespace

namespace vorlan_python {

void init_xml_exporter(py::module_& xml) {
    using VXml::ExportOptions;
    using VXml::VXmlExporter;

    // Registered before the exporter, whose signatures mention it: pybind11 writes a signature
    // when a method is defined, and a class it does not know yet would appear there under its C++
    // name.
    py::class_<ExportOptions>(xml, "ExportOptions",
                              "\n    What goes into the ``<vorlan-fileinfo>`` block, plus the output formatting.\n")
        .def(py::init<>())
        .def_readwrite("generator", &ExportOptions::generator, "Name of the producing application.")
        .def_readwrite("generator_version", &ExportOptions::generator_version, "Version of the producing application.")
        .def_readwrite("compact_xml", &ExportOptions::compact_xml, "Omit indentation and line breaks.");

    py::class_<VXmlExporter, std::shared_ptr<VXmlExporter>> e(xml, "VXmlExporter");
    e.def(py::init<>(),
          "\n    Class to export datasets to Vorlan XML format.\n\n"
          "    The exporter always writes ``XmlFormatVersion.CURRENT``; older versions cannot be written, since a\n"
          "    file stamped with an older version would carry a header contradicting its own payload. Options\n"
          "    belong to each exporter instance; there is no process-wide state to configure.\n");
    // The constructors are told apart by their arguments: none takes the first, a single
    // ExportOptions this one, and two strings, with or without a bool, the next.
    e.def(py::init<ExportOptions>(), py::arg("options"),
          "\n    Create an exporter with explicit options.\n\n    :param options: the ExportOptions to use\n");
    e.def(py::init<std::string, std::string, bool>(), py::arg("generator"), py::arg("generator_version"),
          py::arg("compact_xml") = false,
          "\n    Create an exporter that identifies your application in the written files.\n\n"
          "    :param generator: name of your application\n"
          "    :param generator_version: version of your application\n"
          "    :param compact_xml: True to omit indentation and line breaks\n");
    // The lambda returns by value, so the script gets options of its own. Setting compact_xml on
    // them changes nothing in the exporter until they are passed to set_options.
    e.def(
        "get_options", [](const VXmlExporter& x) { return x.getOptions(); },
        "\n    Get the options this exporter writes with.\n");
    e.def("set_options", &VXmlExporter::setOptions, py::arg("options"),
          "\n    Set the options this exporter writes with.\n\n    :param options: the ExportOptions to use\n");
    e.def(
        "get_generator", [](const VXmlExporter& x) { return x.getGenerator(); },
        "\n    Get the used XML generator\n\n    :returns: the generator in use\n");
    e.def("set_generator", &VXmlExporter::setGenerator, py::arg("generator"),
          "\n    Set the used XML generator\n\n"
          "    This is for the customer, who can then enter his application as a generator if necessary.\n");
    e.def(
        "get_generator_version", [](const VXmlExporter& x) { return x.getGeneratorVersion(); },
        "\n    Get the used XML generator version\n");
    e.def("set_generator_version", &VXmlExporter::setGeneratorVersion, py::arg("generator_version"),
          "\n    Set the used XML generator version\n\n"
          "    This is for the customer, who can then enter his application as a generator if necessary.\n");
    // Static, so a script can ask for the version without making an exporter.
    e.def_static("get_file_version", &VXmlExporter::getFileFormatVersion,
                 "\n    Get the file format version written into every standalone file.\n\n"
                 "    :returns: always ``XmlFormatVersion.CURRENT``, as an integer\n");
    e.def("produces_compact_xml", &VXmlExporter::getCompactXml,
          "\n    Get the compact XML state.\n\n    Compact XML means that unnecessary whitespace is removed.\n"
          "    :returns: True when compact output is on\n");
    // Called without an argument this turns compact output on; turning it off takes an explicit
    // False.
    e.def("set_compact_xml", &VXmlExporter::setCompactXml, py::arg("compact_xml") = true,
          "\n    Set compact XML format.\n\n    Compact XML means that unnecessary whitespace is removed.\n"
          "    :param compact_xml: True turns compact output on\n");
    e.def(
        "serialize",
        [](const VXmlExporter& x, const VXml::XmlSerializable& serializable) {
            // The interpreter lock is kept for the whole call, so other Python threads wait until
            // the text is complete, and no copy of the exporter or the object is needed here.
            return textOrError(x.serialize(serializable));
        },
        py::arg("serializable"),
        "\n    Serialize a plain XmlSerializable XML element to a string.\n\n"
        "    The result carries no file-information block; read it back with ``VXmlImporter.deserialize``.\n"
        "    :param serializable: serializable job\n    :returns: the text, or an ErrorObject on failure\n");
    e.def(
        "serialize_as_file_standalone",
        [](const VXmlExporter& x, const VXml::XmlSerializable& serializable, const std::string& comment) {
            return textOrError(x.serializeAsFileStandalone(serializable, comment));
        },
        py::arg("serializable"), py::arg("user_comment") = std::string(),
        "\n    Create the complete XML file content as a string.\n\n"
        "    :param serializable: serializable job\n    :param user_comment: optional user comment\n"
        "    :returns: the file content, or an ErrorObject on failure\n");
    e.def(
        "save_as_file_standalone",
        [](const VXmlExporter& x, const VXml::XmlSerializable& serializable, const py::object& filename,
           const std::string& comment) {
            // Converted while the lock is still held, because the filename is a Python object and
            // the write below may run without the lock.
            const std::filesystem::path path = pathArgument(filename);
            // Other threads may change the exporter's options or the object while the file is written:
            // both are copied with the lock held, and only the copies are written without it, watched,
            // so Ctrl-C ends a write that a FIFO's stalled reader holds. An object without such a copy
            // is written with the lock held.
            const VXmlExporter exporter = x;
            // The pointer declared in the condition owns the copy until the write has returned. A
            // null pointer means that the object offers no such copy, and control falls through to
            // the write under the lock.
            if (const std::shared_ptr<const VXml::XmlSerializable> copy = detachedCopy(serializable)) {
                // Capturing by reference works because callWatched runs the lambda on this thread
                // and returns only after it has ended. If a signal handler raises meanwhile, its
                // exception leaves here instead of the ErrorObject, even when the write itself
                // succeeded.
                return callWatched([&] { return exporter.saveAsFileStandalone(*copy, path, comment); });
            }
            // The object itself is written here, so the lock stays held to keep other Python
            // threads from changing it halfway through.
            return exporter.saveAsFileStandalone(serializable, path, comment);
        },
        py::arg("serializable"), py::arg("filename"), py::arg("user_comment") = std::string(),
        "\n    Save the XML file standalone, creating missing parent directories.\n\n"
        "    :param serializable: serializable job\n    :param filename: file name with path to save\n"
        "    :param user_comment: optional user comment\n"
        "    :returns: ErrorObject which is falsy on success\n");
    e.def(
        "get_xml_element_tree",
        [](const VXmlExporter& x, const VXml::XmlSerializable& serializable, const std::string& comment) {
            auto text = x.serializeAsFileStandalone(serializable, comment);
            // Raised and not returned, so a script can use the result as an element without
            // checking its class first.
            if (!text) {
                throw py::value_error(text.error().getMessageFormatted());
            }
            // The Python module is imported on the first call, not when the binding loads; later
            // calls find it in Python's module cache. An exception from the parser passes through
            // to the script as it is, and ElementTree's ParseError is not a ValueError.
            return py::module_::import("xml.etree.ElementTree").attr("fromstring")(py::str(*text));
        },
        py::arg("serializable"), py::arg("user_comment") = std::string(),
        "\n    Get the XML as a Python :mod:`xml.etree.ElementTree` object.\n\n"
        "    :param serializable: serializable job\n    :param user_comment: optional user comment\n"
        "    :returns: the parsed root element\n"
        "    :raises ValueError: if the object could not be serialized\n");
}

}  // namespace vorlan_python
