/*
 * Holds the helpers for writing cell texts, column descriptions and polynomial coefficients, each
 * element helper appending its children to the given parent in list order.
 */
#include "jobs/dataset/dataset_xml_writers.hpp"

#include <algorithm>

#include "xml/xml_number_text.hpp"

std::string removeSemicolons(std::string_view text) {
    std::string result(text);
    // One character replaces one character, so the length stays the same: "a;b" becomes "a,b" and
    // remains a single cell instead of two.
    std::replace(result.begin(), result.end(), ';', ',');
    return result;
}

void appendXmlColumnElements(const std::vector<ColumnHeader>& columns, const std::string& urn,
                             tinyxml2::XMLElement* parent) {
    for (const ColumnHeader& column : columns) {
        tinyxml2::XMLElement* element = parent->InsertNewChildElement("column");
        element->SetAttribute("urn", urn.c_str());
        element->SetAttribute("name", column.dimension.c_str());
        element->SetAttribute("type", "double");
        element->SetAttribute("unit", column.unit.c_str());
    }
}

void appendPolynomialElement(const UserPolynomial& polynomial, tinyxml2::XMLElement* parent, const char* elementName) {
    tinyxml2::XMLElement* element = parent->InsertNewChildElement(elementName);
    for (double coefficient : polynomial.coefficients) {
        // Each coefficient gets its own child, whose position alone tells which one it is.
        VXml::XmlNumberText::setText(element->InsertNewChildElement("coefficient"), coefficient);
    }
}
