#pragma once
// Pieces that the DC and the impedance "dataset" elements write alike.

#include <tinyxml2.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_common/configuration/user_polynomial_json.hpp"
#include "json_common/protocol/columnheader_json.hpp"

// A copy of the text with every ';' replaced by ',', so that it fits one cell of the
// ';'-separated tables inside the dataset elements.
std::string removeSemicolons(std::string_view text);

// One "column" element per column, in order, with the attributes urn (the given URN, the same for
// every column of the call), name (the dimension), type ("double") and unit.
void appendXmlColumnElements(const std::vector<ColumnHeader>& columns, const std::string& urn,
                             tinyxml2::XMLElement* parent);

// An element of the given name holding one "coefficient" element per coefficient, in order, each
// with its value as "%.17g" text. No coefficients give an empty element.
void appendPolynomialElement(const UserPolynomial& polynomial, tinyxml2::XMLElement* parent, const char* elementName);
