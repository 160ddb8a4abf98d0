#pragma once
// Numbers in XML texts and attributes without the C library's locale. tinyxml2 formats and scans
// doubles with printf/sscanf, which follow LC_NUMERIC: a host program running under a
// comma-decimal locale would write "1,5" and fail to read "1.5". Every XML writer and reader of a
// floating-point value goes through here instead of tinyxml2's typed double setters and queries.
// (Integers and booleans are safe with tinyxml2's own functions.)

#include <tinyxml2.h>

#include <optional>
#include <string>
#include <string_view>

namespace VXml::XmlNumberText {

// The text tinyxml2 would write for a double in the C locale ("%.17g"): 0.1 gives
// "0.10000000000000001", 1e20 gives "1e+20", 5 gives "5".
std::string precise(double value);

// The shortest text that reads back to the same double ("{}" form: "1", "1e-04", "1e+05").
std::string shortest(double value);

// Reads a double the way tinyxml2 reads one in the C locale: leading white space and a sign are
// allowed, hexadecimal and inf/nan too, and text after the number is ignored. A number beyond the
// double range reads as an infinity (or as zero when too small). Empty when no number starts the
// text. A null text gives empty.
std::optional<double> parse(const char* text);

// The whole text as one number, read as parse reads it, with white space allowed around it. Empty
// when anything else is left after the number: "1,5" and "2V" are no numbers here.
std::optional<double> parseWhole(std::string_view text);

// Element text in the "%.17g" form, replacing what the element held.
void setText(tinyxml2::XMLElement* element, double value);
// Element text in the shortest form.
void setShortestText(tinyxml2::XMLElement* element, double value);
// Attribute in the "%.17g" form.
void setAttribute(tinyxml2::XMLElement* element, const char* name, double value);
// Attribute in the shortest form.
void setShortestAttribute(tinyxml2::XMLElement* element, const char* name, double value);

// The counterparts of tinyxml2's QueryDoubleText / QueryDoubleAttribute with the same results:
// XML_SUCCESS; XML_NO_TEXT_NODE or XML_CAN_NOT_CONVERT_TEXT for texts; XML_NO_ATTRIBUTE or
// XML_WRONG_ATTRIBUTE_TYPE for attributes. The value is written only on success.
tinyxml2::XMLError queryText(const tinyxml2::XMLElement* element, double* value);
tinyxml2::XMLError queryAttribute(const tinyxml2::XMLElement* element, const char* name, double* value);

// Like tinyxml2's DoubleText / DoubleAttribute: the value, or the default when it cannot be read.
double textOr(const tinyxml2::XMLElement* element, double default_value);
double attributeOr(const tinyxml2::XMLElement* element, const char* name, double default_value);

}  // namespace VXml::XmlNumberText
