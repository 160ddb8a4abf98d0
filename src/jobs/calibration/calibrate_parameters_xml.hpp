#pragma once
// A calibration job's parameters inside the job information of a measurement file. They are
// written for the record but never rebuilt: the factory knows no "calibrate" type, and reading
// gives no parameters.

#include <tinyxml2.h>

#include "jobs/calibration/calibrate_parameters.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "xml/xml_serializer.hpp"

// "parameters" with "calibration_type", "calibration_path", "indexes_element" (one "index" per
// index, decimal) and "paths_element" (one "path" per path); the two lists are written also when
// empty.
template <>
struct ParameterXmlForm<CalibrateParametersString> {
    static void write(const CalibrateParametersString& parameters, VXml::XmlSerializer& serializer);
    static bool read(tinyxml2::XMLElement*, CalibrateParametersString&) { return false; }
};
