// The impedance "dataset" element: the header described by column classes and columns, the
// sections, the whole table in one csv element and the waves of every sync path in one csv element
// per path.

#include "jobs/dataset/ac/eisdataset_xml.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jobs/dataset/dataset_csv_text.hpp"
#include "jobs/dataset/dataset_sections_xml.hpp"
#include "jobs/dataset/dataset_xml_writers.hpp"
#include "xml/xml_serializer.hpp"

namespace {

using DatasetCsvText::appendCData;
using DatasetCsvText::appendPrecise;
using DatasetCsvText::endLine;

// A CDATA chunk is closed after the row (or wave) that takes the size estimate past this.
constexpr std::uint64_t CHUNK_ESTIMATE_LIMIT = 1'499'999'999;
// What the estimate grows by for every value written.
constexpr std::uint64_t ESTIMATE_PER_VALUE = 20;
// Room reserved per value up front: 17 digits, sign, point, exponent and the separator.
constexpr std::uint64_t RESERVE_PER_VALUE = 24;

// The sync paths' waves: an empty first line, then one line per wave. A wave without samples is a
// lone ';', which readers take as one empty wave; an empty line would be skipped and every later
// wave of the path would move up one place.
void writeWaves(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* csv, const EisDataset::TrackWave& waves) {
    std::string text(1, '\n');
    std::uint64_t estimate = 0;
    for (const std::vector<double>& wave : waves) {
        if (wave.empty()) {
            text += ";\n";
            continue;
        }
        for (double value : wave) {
            appendPrecise(text, value);
            text += ';';
        }
        endLine(text);
        estimate += ESTIMATE_PER_VALUE * wave.size();
        if (estimate > CHUNK_ESTIMATE_LIMIT) {
            appendCData(document, csv, text);
            text.clear();
            estimate = 0;
        }
    }
    if (!text.empty()) {
        appendCData(document, csv, text);
    }
}

void appendPathClass(const PathDataHeader& path, const char* type, tinyxml2::XMLElement* configuration,
                     tinyxml2::XMLElement* structure) {
    tinyxml2::XMLElement* columnClass = configuration->InsertNewChildElement("column-class");
    columnClass->SetAttribute("type", type);
    columnClass->SetAttribute("urn", path.uri.c_str());
    columnClass->SetAttribute("name", path.name.c_str());
    appendPolynomialElement(path.polynomial, columnClass, "polynomial");
    appendXmlColumnElements(path.columns, path.uri, structure);
}

}  // namespace

template <>
void appendColumnClassElement<ImpedanceDataHeader>(const ImpedanceDataHeader& header, tinyxml2::XMLElement* parent,
                                                   const char* type) {
    tinyxml2::XMLElement* columnClass = parent->InsertNewChildElement("column-class");
    columnClass->SetAttribute("type", type);
    columnClass->SetAttribute("urn", header.getUri().c_str());
    columnClass->SetAttribute("numerator", header.numerator.c_str());
    columnClass->SetAttribute("denominator", header.denominator.c_str());
    columnClass->SetAttribute("impedance_name", header.impedance_name.c_str());
}

void EisCsvWriter::appendDataHeaderColumns(const std::vector<ColumnHeader>& columns, const std::string& urn) {
    // The URN cell is made ';'-free like the others: a ';' in it would give the URN line more
    // cells than the other header lines, and the table would not read back.
    const std::string urnCell = removeSemicolons(urn);
    for (const ColumnHeader& column : columns) {
        names += removeSemicolons(column.dimension);
        names += ';';
        units += removeSemicolons(column.unit);
        units += ';';
        urns += urnCell;
        urns += ';';
    }
}

void EisCsvWriter::writeTo(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* csv) {
    const LiveDataHeaderEis& header = dataset.getHeader();
    appendDataHeaderColumns(header.columns, "");
    for (const PathDataHeader& path : header.paths) {
        appendDataHeaderColumns(path.columns, path.uri);
    }
    for (const ImpedanceDataHeader& impedance : header.impedances) {
        appendDataHeaderColumns(impedance.columns, impedance.getUri());
    }
    for (const PathDataHeader& path : header.async_paths) {
        appendDataHeaderColumns(path.columns, path.uri);
    }
    for (const PotentiostatDataHeader& potentiostat : header.potentiostats) {
        appendDataHeaderColumns(potentiostat.columns, potentiostat.uri);
    }

    // The columns in the table's order. A header column without values in the dataset reads as
    // the empty track, so every cell below is bounded by the column's own length.
    std::vector<const std::vector<double>*> columns;
    for (std::size_t j = 0; j < header.columns.size(); ++j) {
        columns.push_back(&dataset.getMetaColumn(j));
    }
    for (std::size_t p = 0; p < header.paths.size(); ++p) {
        for (std::size_t j = 0; j < header.paths[p].columns.size(); ++j) {
            columns.push_back(&dataset.getPathMetaData(p, j));
        }
    }
    for (std::size_t i = 0; i < header.impedances.size(); ++i) {
        for (std::size_t j = 0; j < header.impedances[i].columns.size(); ++j) {
            columns.push_back(&dataset.getImpedancesMetaData(i, j));
        }
    }
    for (std::size_t p = 0; p < header.async_paths.size(); ++p) {
        for (std::size_t j = 0; j < header.async_paths[p].columns.size(); ++j) {
            columns.push_back(&dataset.getAsyncPathData(p, j));
        }
    }
    for (std::size_t k = 0; k < header.potentiostats.size(); ++k) {
        for (std::size_t j = 0; j < header.potentiostats[k].columns.size(); ++j) {
            columns.push_back(&dataset.getPotentiostatsMetaData(k, j));
        }
    }

    const std::uint64_t rowEstimate = ESTIMATE_PER_VALUE * columns.size();
    const std::uint64_t valueRoom = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(dataset.getRowCount()) * columns.size() * RESERVE_PER_VALUE, CHUNK_ESTIMATE_LIMIT);
    data.reserve(1 + names.size() + units.size() + urns.size() + valueRoom);
    data += '\n';
    for (std::string* line : {&names, &units, &urns}) {
        endLine(*line);
        data += *line;
        std::string().swap(*line);
    }

    std::uint64_t estimate = 0;
    for (std::size_t row = 0; row < dataset.getRowCount(); ++row) {
        for (const std::vector<double>* column : columns) {
            // A column shorter than the row count (a dataset out of shape) has no value here: it is
            // written as NaN, never read past its end.
            if (row < column->size()) {
                appendPrecise(data, (*column)[row]);
            } else {
                data += "nan";
            }
            data += ';';
        }
        endLine(data);
        estimate += rowEstimate;
        if (estimate > CHUNK_ESTIMATE_LIMIT) {
            appendCData(document, csv, data);
            data.clear();
            estimate = 0;
        }
    }
    if (!data.empty()) {
        appendCData(document, csv, data);
    }
}

void EisDataset::acceptSerializer(VXml::XmlSerializer& serializer) const {
    tinyxml2::XMLDocument& document = *serializer.document;
    tinyxml2::XMLElement* dataset = document.NewElement("dataset");
    dataset->SetAttribute("type", "AC");
    dataset->SetAttribute("job-type-short", header.measurement_type_short.c_str());
    dataset->SetAttribute("job-type", header.measurement_type.c_str());

    tinyxml2::XMLElement* configuration = dataset->InsertNewChildElement("configuration");
    tinyxml2::XMLElement* structure = dataset->InsertNewChildElement("data-structure");
    appendXmlColumnElements(header.columns, "", structure);
    for (const PathDataHeader& path : header.paths) {
        appendPathClass(path, "path", configuration, structure);
    }
    for (const ImpedanceDataHeader& impedance : header.impedances) {
        appendColumnClassElement(impedance, configuration, "impedance");
        appendXmlColumnElements(impedance.columns, impedance.getUri(), structure);
    }
    for (const PathDataHeader& path : header.async_paths) {
        appendPathClass(path, "async-path", configuration, structure);
    }
    for (const PotentiostatDataHeader& potentiostat : header.potentiostats) {
        tinyxml2::XMLElement* columnClass = configuration->InsertNewChildElement("column-class");
        columnClass->SetAttribute("type", "potentiostat");
        columnClass->SetAttribute("urn", potentiostat.uri.c_str());
        appendPolynomialElement(potentiostat.polynomial, columnClass, "polynomial");
        appendXmlColumnElements(potentiostat.columns, potentiostat.uri, structure);
    }

    appendSectionsElement(this, dataset);

    tinyxml2::XMLElement* data = dataset->InsertNewChildElement("csv");
    data->SetAttribute("type", "data");
    {
        EisCsvWriter writer(*this);
        writer.writeTo(document, data);
    }

    for (std::size_t p = 0; p < header.paths.size(); ++p) {
        tinyxml2::XMLElement* waves = dataset->InsertNewChildElement("csv");
        waves->SetAttribute("type", "wave");
        waves->SetAttribute("urn", header.paths[p].uri.c_str());
        writeWaves(document, waves, getPathWaves(p));
    }

    serializer.element = dataset;
}
