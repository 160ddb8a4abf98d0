#pragma once

#include "xml/xml_serializable.hpp"

// The parameters of one job with their type erased: what job information holds and what the
// parameter factory builds. The dynamic type (a job template's SerializableParameterStruct) tells
// which parameter structure it carries; its one behaviour is writing itself into a measurement file.
class MeasurementParameters : public VXml::XmlSerializable {};
