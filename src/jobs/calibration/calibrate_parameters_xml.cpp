/*
 * Builds the calibration parameters as an XML subtree in the serializer's document and hands its
 * root back through the serializer, with one child element per list entry.
 */
#include "jobs/calibration/calibrate_parameters_xml.hpp"

void ParameterXmlForm<CalibrateParametersString>::write(const CalibrateParametersString& parameters,
                                                        VXml::XmlSerializer& serializer) {
    // The document owns the new element, but it has no parent yet: this function does not insert
    // it anywhere.
    tinyxml2::XMLElement* element = serializer.document->NewElement("parameters");
    element->InsertNewChildElement("calibration_type")->SetText(parameters.calibration_type.c_str());
    element->InsertNewChildElement("calibration_path")->SetText(parameters.calibration_path.c_str());
    tinyxml2::XMLElement* indexes = element->InsertNewChildElement("indexes_element");
    for (const std::uint64_t index : parameters.indexes) indexes->InsertNewChildElement("index")->SetText(index);
    tinyxml2::XMLElement* paths = element->InsertNewChildElement("paths_element");
    for (const std::string& path : parameters.paths) paths->InsertNewChildElement("path")->SetText(path.c_str());
    serializer.element = element;
}
