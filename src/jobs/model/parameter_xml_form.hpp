#pragma once
// How a job's parameter structure appears as the "parameters" element of a measurement file. Each
// parameter structure states its own form by specialising ParameterXmlForm (the job families give
// the member-wise form of their described structures, the hand-written impedance forms and the
// structures that have none); a structure without a specialisation does not compile into a job.
//
//   static void write(const P&, VXml::XmlSerializer&);
//       makes the unattached "parameters" element with the serializer's document and leaves it in
//       serializer.element, or leaves serializer.element null when P has no XML form;
//   static bool read(tinyxml2::XMLElement* parameters, P& value);
//       fills value, which the caller has value-initialised, from the element's children and
//       returns true; returns false when P has no XML form or the element holds what would make
//       another job than the one saved (the caller then builds nothing).

#include <tinyxml2.h>

#include "xml/xml_serializer.hpp"

template <class P>
struct ParameterXmlForm;

// For the parameter structures that are never written to a file.
template <class P>
struct NoParameterXmlForm {
    static void write(const P&, VXml::XmlSerializer&) {}
    static bool read(tinyxml2::XMLElement*, P&) { return false; }
};
