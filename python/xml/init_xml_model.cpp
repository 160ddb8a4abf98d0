// The classes that model the XML measurement file for Python: the readable version range, the
// common base of everything written as an element, what an import gives, the file-information block
// and the measurement payload.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/most_derived_cast.hpp"
#include "files/measurement/imported_file.hpp"
#include "files/measurement/measurement.hpp"
#include "hardware/hardware_info.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "registrations.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/xml_format_version.hpp"
#include "xml/xml_serializable.hpp"

namespace py = pybind11;

namespace {

// Registered as the alias so the class stays a proper polymorphic base; with no constructor bound it is
// never instantiated from Python.
class PyXmlSerializable : public VXml::XmlSerializable {
public:
    // Gives the alias a body for the base's virtual method. `override` stops the build if the
    // base's signature changes and this one does not follow.
    void acceptSerializer(VXml::XmlSerializer&) const override {}
};

// A measurement made from a dataset shares it with the Python object passed; one appended later is
// a copy, so the caller's later changes stay out of the file.
void bindMeasurement(py::module_& xml) {
    using VXml::Measurement;
    constexpr const char* WITH_HARDWARE =
        "\n    Create an XML measurement with a hardware info\n\n"
        "    :param hardware_info: :class:`vorlan_link.HardwareInfo` object to be included in the XML file\n";
    // Shared by the EIS and the DC overload, as is the text for both arguments below, so it has to
    // stay true for either class.
    constexpr const char* WITH_DATASET =
        "\n    Create an XML measurement with a dataset\n\n"
        "    :param dataset: dataset to be included in the XML file\n";
    constexpr const char* WITH_BOTH =
        "\n    Create an XML measurement with a hardware info and a dataset\n\n"
        "    :param hardware_info: :class:`vorlan_link.HardwareInfo` object to be included in the XML file\n"
        "    :param dataset: dataset to be included in the XML file\n";

    // pybind11 tries overloads in the order they are defined and picks by argument class.
    // `none(false)` matters for the dataset arguments: None would otherwise convert to a null
    // shared_ptr, so Measurement(None) would match the EIS constructor and build a measurement
    // around no dataset. With it, the call ends in a TypeError.
    py::class_<Measurement, VXml::XmlSerializable, std::shared_ptr<Measurement>>(xml, "Measurement")
        .def(py::init<>())
        .def(py::init<HardwareInfo>(), py::arg("hardware_info").none(false), WITH_HARDWARE)
        .def(py::init([](std::shared_ptr<EisDataset> dataset) { return std::make_shared<Measurement>(dataset); }),
             py::arg("dataset").none(false), WITH_DATASET)
        .def(py::init([](std::shared_ptr<DcDataset> dataset) { return std::make_shared<Measurement>(dataset); }),
             py::arg("dataset").none(false), WITH_DATASET)
        .def(py::init([](const HardwareInfo& info, std::shared_ptr<EisDataset> dataset) {
                 // The dataset comes in as a shared_ptr and is passed on as one. After m =
                 // Measurement(info, d), a change made to d in Python is therefore also a change
                 // to the dataset in m.
                 return std::make_shared<Measurement>(info, dataset);
             }),
             py::arg("hardware_info").none(false), py::arg("dataset").none(false), WITH_BOTH)
        .def(py::init([](const HardwareInfo& info, std::shared_ptr<DcDataset> dataset) {
                 // Uses the same argument names as the EIS overload, so a call with keywords looks
                 // alike for both and the dataset's class decides.
                 return std::make_shared<Measurement>(info, dataset);
             }),
             py::arg("hardware_info").none(false), py::arg("dataset").none(false), WITH_BOTH)
        .def(
            "append_dataset",
            [](Measurement& self, const EisDataset& dataset) {
                // Copy-constructs a new EisDataset with the state at this moment. Appending,
                // changing and appending the same Python object again passes on two objects with
                // different contents.
                self.appendDataset(std::make_shared<EisDataset>(dataset));
            },
            py::arg("dataset").none(false),
            "\n    Append the measurement with an EIS dataset\n\n"
            "    :param dataset: :class:`vorlan_link.EisDataset` to be included in the XML file; a copy is stored\n")
        .def(
            "append_dataset",
            [](Measurement& self, const DcDataset& dataset) {
                // The copy names the concrete class on purpose: copying through the common DataSet
                // base would lose the DC part.
                self.appendDataset(std::make_shared<DcDataset>(dataset));
            },
            py::arg("dataset").none(false),
            "\n    Append the measurement with an DC dataset\n\n"
            "    :param dataset: :class:`vorlan_link.DcDataset` to be included in the XML file; a copy is stored\n")
        .def(
            "get_datasets",
            [](const Measurement& self) {
                // A new list for each call, so adding to it or removing from it in Python leaves
                // the measurement's own collection alone.
                py::list datasets;
                // Keeps the measurement's order; without datasets the script gets an empty list
                // and not None.
                for (const std::shared_ptr<DataSet>& dataset : self.getDatasets()) {
                    // The collection is typed by the common base, so the entries go through
                    // castDataset and not through a plain py::cast.
                    datasets.append(vorlan_python::castDataset(dataset));
                }
                return datasets;
            },
            "\n    Get the datasets included in the measurement\n\n    :returns: list of datasets\n")
        .def("set_hardware_info", &Measurement::setHardwareInfo, py::arg("hardware_info").none(false),
             "\n    Set the hardware info to be included in the XML file\n\n"
             "    :param hardware_info: :class:`vorlan_link.HardwareInfo` object; a copy is stored\n")
        .def(
            "get_hardware_info",
            [](const Measurement& self) -> std::optional<HardwareInfo> { return self.getHardwareInfo(); },
            "\n    Get the used hardware info in the XML file\n\n"
            "    :returns: a copy of the :class:`vorlan_link.HardwareInfo` object, or None\n");
}

}  // namespace

namespace vorlan_python {

// The order of registration counts: pybind11 refuses a class whose C++ base is not registered yet,
// which would make the import of the module fail. XmlSerializable therefore comes before the
// classes that name it as their base.
void init_xml_model(py::module_& xml) {
    using VXml::XmlFormatVersion;
    // No constructor is bound, so from Python this serves only as a place for static members. The
    // getters of static properties receive the class object, which the lambdas ignore.
    // is_supported runs the library's version check and keeps only whether it passed, dropping the
    // error. Its argument is an unsigned 64-bit number, so a negative one such as -1 raises
    // TypeError before the check runs.
    py::class_<XmlFormatVersion>(xml, "XmlFormatVersion",
                                 "\n    The XML file format version range this library supports.\n")
        .def_property_readonly_static(
            "CURRENT", [](const py::object&) { return XmlFormatVersion::CURRENT; },
            "The file format version this library writes.")
        .def_property_readonly_static(
            "MINIMUM_SUPPORTED", [](const py::object&) { return XmlFormatVersion::MINIMUM_SUPPORTED; },
            "The oldest file format version this library can read.")
        .def_static(
            "is_supported",
            [](std::uint64_t rawVersion) { return VXml::checkFileFormatVersion(rawVersion, "").has_value(); },
            py::arg("raw_version"),
            "\n    Whether a file format version can be read by this library.\n\n"
            "    :param raw_version: the value of the \"file-version\" element of a file\n"
            "    :returns: True when files of this version can be read\n")
        .def_static("supported_range", &VXml::supportedVersionRangeText,
                    "\n    The supported file format version range, for messages.\n\n"
                    "    :returns: the range as a string, such as \"1..4\"\n");

    // Held by shared_ptr, and the classes derived from it below use the same kind of holder, since
    // pybind11 does not let a class and its base mix the default holder with another one.
    py::class_<VXml::XmlSerializable, PyXmlSerializable, std::shared_ptr<VXml::XmlSerializable>>(
        xml, "XmlSerializable", "\n    Abstract base class for XML serializable objects.\n");

    // The two properties differ in ownership. `object` passes on a shared pointer, while
    // `file_info` refers to the block inside the ImportedFile. reference_internal keeps that
    // ImportedFile alive for as long as the script holds the block, and a change made through the
    // block is seen by every later read of the property. VorlanFileInfo may be registered further
    // down because its class is looked up only when the property is read.
    py::class_<VXml::ImportedFile>(xml, "ImportedFile",
                                   "\n    An object read from a Vorlan XML file, together with the file's metadata.\n\n"
                                   "    Every import method of :class:`vorlan_link.xml.VXmlImporter` returns one.\n")
        .def_property_readonly(
            "object", [](const VXml::ImportedFile& f) { return castXmlObject(f.object); }, "The imported object.")
        .def_property_readonly(
            "file_info", [](VXml::ImportedFile& f) -> VXml::VorlanFileInfo& { return f.file_info; },
            py::return_value_policy::reference_internal, "The ``<vorlan-fileinfo>`` block of the file it came from.");

    using VXml::VorlanFileInfo;
    // The fields are plain members: an assignment is converted to the member's C++ type, and a
    // value that does not convert raises TypeError. Nothing else is checked here, so a script can
    // store a file_version that the importer would reject.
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

    // Has to follow the registration of XmlSerializable, the base that Measurement names.
    bindMeasurement(xml);
}

}  // namespace vorlan_python
