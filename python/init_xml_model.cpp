/*
 * Exposes to Python the result of an XML import: the imported object and the metadata block of its
 * file. XmlSerializable is registered first as the common base, since VorlanFileInfo names it as
 * its parent. An ImportedFile hands out its metadata by reference, so Python edits the block
 * inside the import result itself.
 */
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "registrations.hpp"
#include "xml/measurement/imported_file.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/xml_serializable.hpp"

namespace py = pybind11;

namespace {

// Registered as the alias so the class stays a proper polymorphic base; with no constructor bound it is
// never instantiated from Python.
class PyXmlSerializable : public VXml::XmlSerializable {
public:
    // The body is empty and does not look for a Python override, so a method of this name defined
    // in a Python subclass would not be called from C++.
    void acceptSerializer(VXml::XmlSerializer&) const override {}
};

}  // namespace

namespace vorlan_python {

// The base has to be registered before VorlanFileInfo; pybind11 raises an error at import when a
// class names an unregistered base.
void init_xml_model(py::module_& xml) {
    // Base and derived class both use a shared_ptr holder, because pybind11 refuses to mix holder
    // kinds within one hierarchy.
    py::class_<VXml::XmlSerializable, PyXmlSerializable, std::shared_ptr<VXml::XmlSerializable>>(xml,
                                                                                                 "XmlSerializable");

    // No constructor is bound, so scripts cannot create one. With reference_internal, a file_info
    // taken from it keeps the whole ImportedFile alive.
    py::class_<VXml::ImportedFile>(xml, "ImportedFile",
                                   "\n    An object read from a Vorlan XML file, together with the file's metadata.\n\n"
                                   "    Every import method of :class:`vorlan_link.xml.VXmlImporter` returns one.\n")
        .def_property_readonly(
            "object", [](const VXml::ImportedFile& f) { return f.object; }, "The imported object.")
        .def_property_readonly(
            "file_info", [](VXml::ImportedFile& f) -> VXml::VorlanFileInfo& { return f.file_info; },
            py::return_value_policy::reference_internal, "The ``<vorlan-fileinfo>`` block of the file it came from.");

    using VXml::VorlanFileInfo;
    // Unlike ImportedFile, this class can be created from Python and its fields assigned directly,
    // with no check of the values here.
    py::class_<VorlanFileInfo, VXml::XmlSerializable, std::shared_ptr<VorlanFileInfo>>(xml, "VorlanFileInfo")
        .def(py::init<>())
        .def_property_readonly_static("XML_ELEMENT_NAME",
                                      [](const py::object&) { return std::string(VorlanFileInfo::XML_ELEMENT_NAME); })
        .def_property_readonly_static("INVALID_FILE_VERSION",
                                      [](const py::object&) { return VorlanFileInfo::INVALID_FILE_VERSION; })
        .def_readwrite("type", &VorlanFileInfo::type)
        .def_readwrite("file_version", &VorlanFileInfo::file_version)
        .def_readwrite("creation_timestamp", &VorlanFileInfo::creation_timestamp)
        .def_readwrite("generator", &VorlanFileInfo::generator)
        .def_readwrite("generator_version", &VorlanFileInfo::generator_version)
        .def_readwrite("comment", &VorlanFileInfo::comment);
}

}  // namespace vorlan_python
