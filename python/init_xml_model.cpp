#include <pybind11/pybind11.h>

#include <memory>

#include "registrations.hpp"
#include "xml/xml_serializable.hpp"

namespace py = pybind11;

namespace {

// Registered as the alias so the class stays a proper polymorphic base; with no constructor bound it is
// never instantiated from Python.
class PyXmlSerializable : public VXml::XmlSerializable {
public:
    void acceptSerializer(VXml::XmlSerializer&) const override {}
};

}  // namespace

namespace vorlan_python {

void init_xml_model(py::module_& xml) {
    py::class_<VXml::XmlSerializable, PyXmlSerializable, std::shared_ptr<VXml::XmlSerializable>>(xml,
                                                                                                 "XmlSerializable");
}

}  // namespace vorlan_python
