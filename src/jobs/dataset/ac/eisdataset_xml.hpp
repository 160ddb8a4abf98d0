#pragma once
// The impedance "dataset" element: its ';'-separated data table writer and the pieces its reader
// and writer share. EisDataset::acceptSerializer and EisDataset::buildFromXmlElement are the
// entry points; what is here serves them and their tests.

#include <tinyxml2.h>

#include <string>
#include <vector>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "json_common/configuration/user_polynomial_json.hpp"
#include "json_common/protocol/columnheader_json.hpp"
#include "json_common/protocol/impedancedataheader_json.hpp"

// Writes an impedance dataset's whole table as the text of a csv element: an empty line, the
// column names, units and class URNs (each cell made ';'-free), then one line per row with every
// column's value in "%.17g" form. Long tables are handed to the document in several CDATA nodes,
// cut by an estimate of 20 characters per value, so no single node grows without bound.
class EisCsvWriter {
public:
    explicit EisCsvWriter(const EisDataset& dataset) : dataset(dataset) {}

    // One cell per column in each header line: dimension, unit and the class URN.
    void appendDataHeaderColumns(const std::vector<ColumnHeader>& columns, const std::string& urn);

    // The header lines and every row into csv, as CDATA children appended in order.
    void writeTo(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* csv);

private:
    const EisDataset& dataset;
    std::string names;
    std::string units;
    std::string urns;
    std::string data;
};

// Appends a "column-class" element of the given type for one impedance: type, urn (its
// numerator/denominator uri), numerator, denominator and impedance_name, in this order.
template <class Header>
void appendColumnClassElement(const Header& header, tinyxml2::XMLElement* parent, const char* type);

template <>
void appendColumnClassElement<ImpedanceDataHeader>(const ImpedanceDataHeader& header, tinyxml2::XMLElement* parent,
                                                   const char* type);

// The polynomial held by the first child of that name: every "coefficient" child's text read as a
// number, in order. found is false, and the result the identity polynomial 0, 1, when there is no
// such child or a coefficient is not a number. A polynomial with fewer than two coefficients is
// taken as written, so whatever the writer stored reads back.
UserPolynomial readPolynomialChildElement(tinyxml2::XMLElement* element, const char* name, bool& found);
