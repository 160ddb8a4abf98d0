// The "dataset" element of type "DC": header texts as attributes, the columns, the sections and
// the whole table as ';'-separated text in CDATA.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/dataset/dataset_csv_text.hpp"
#include "jobs/dataset/dataset_sections_xml.hpp"
#include "jobs/dataset/dataset_xml_writers.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "json_common/memory/huge_pages.hpp"
#include "json_common/number_text.hpp"
#include "xml/csv_parser.hpp"

namespace {

using DatasetCsvText::appendCData;
using DatasetCsvText::appendPrecise;
using DatasetCsvText::decimal;
using DatasetCsvText::endLine;
using DatasetCsvText::keepBlankHeaderLines;

// A CDATA chunk is closed after the row that takes the size estimate past this.
constexpr std::uint64_t CHUNK_ESTIMATE_LIMIT = 1'499'999'999;
// What the estimate grows by for every value written.
constexpr std::uint64_t ESTIMATE_PER_VALUE = 20;

void fail(VXml::DeserializationContext& context, const std::string& reason) {
    VXml::setContextErrorIfNone(context, reason);
}

std::string shapeMessage(std::size_t columns, unsigned __int128 rows) {
    return "the DC data table does not match the declared " + NumberText::fromUInt(columns) + " columns x " +
           decimal(rows) + " rows";
}

}  // namespace

void DcDataset::acceptSerializer(VXml::XmlSerializer& serializer) const {
    tinyxml2::XMLDocument* document = serializer.document;
    tinyxml2::XMLElement* dataset = document->NewElement("dataset");
    dataset->SetAttribute("type", "DC");
    dataset->SetAttribute("job-type-short", header_.measurement_type_short.c_str());
    dataset->SetAttribute("job-type", header_.measurement_type.c_str());

    std::string names;
    std::string units;
    std::string urns;
    tinyxml2::XMLElement* structure = dataset->InsertNewChildElement("data-structure");
    for (const ColumnHeader& column : header_.columns) {
        tinyxml2::XMLElement* element = structure->InsertNewChildElement("column");
        element->SetAttribute("name", column.dimension.c_str());
        element->SetAttribute("type", "double");
        element->SetAttribute("unit", column.unit.c_str());
        element->SetAttribute("urn", column.urn.c_str());
        names += removeSemicolons(column.dimension);
        names += ';';
        units += removeSemicolons(column.unit);
        units += ';';
        // Made ';'-free like the other cells: a ';' in the URN line gives it more cells than the
        // table has columns, and the reader refuses such a table.
        urns += removeSemicolons(column.urn);
        urns += ';';
    }
    endLine(names);
    endLine(units);
    endLine(urns);

    appendSectionsElement(this, dataset);

    tinyxml2::XMLElement* csv = dataset->InsertNewChildElement("csv");
    csv->SetAttribute("type", "data");

    const std::size_t rows = getRowCount();
    const std::size_t columns = tracks_.size();
    std::string text;
    // Room for the header lines and about 24 characters per value (17 digits, sign, point and
    // exponent), capped so an enormous dataset does not ask for its whole text up front.
    const std::uint64_t valueRoom = std::min<std::uint64_t>(std::uint64_t{rows} * columns * 24, CHUNK_ESTIMATE_LIMIT);
    text.reserve(1 + names.size() + units.size() + urns.size() + valueRoom);
    text += '\n';
    text += names;
    text += units;
    text += urns;
    std::uint64_t estimate = names.size() + units.size() + urns.size();

    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            const Track& track = tracks_[column];
            // A ragged dataset (after a short appendDataRow) has no value here: written as NaN,
            // never read past the end of the track.
            if (row < track.size()) {
                appendPrecise(text, track[row]);
            } else {
                text += "nan";
            }
            text += ';';
        }
        endLine(text);
        estimate += ESTIMATE_PER_VALUE * columns;
        if (estimate > CHUNK_ESTIMATE_LIMIT) {
            appendCData(*document, csv, text);
            text.clear();
            estimate = 0;
        }
    }
    if (estimate != 0) {
        appendCData(*document, csv, text);
    }

    serializer.element = dataset;
}

std::shared_ptr<DcDataset> DcDataset::buildFromXmlElement(tinyxml2::XMLElement* element,
                                                          VXml::DeserializationContext& context) {
    if (element == nullptr) {
        return nullptr;
    }
    const char* typeShort = element->Attribute("job-type-short");
    const char* type = element->Attribute("job-type");

    tinyxml2::XMLElement* structure = element->FirstChildElement("data-structure");
    if (structure == nullptr) {
        fail(context, "DC <dataset> is missing its <data-structure> element");
        return nullptr;
    }
    std::vector<ColumnHeader> columns;
    for (tinyxml2::XMLElement* column = structure->FirstChildElement("column"); column != nullptr;
         column = column->NextSiblingElement("column")) {
        const char* name = column->Attribute("name");
        const char* unit = column->Attribute("unit");
        const char* urn = column->Attribute("urn");
        columns.emplace_back(name != nullptr ? name : "", unit != nullptr ? unit : "", urn != nullptr ? urn : "");
    }
    if (columns.empty()) {
        fail(context, "DC <dataset> declares no <column> in its <data-structure>");
        return nullptr;
    }

    std::optional<DeclaredSections> parts = readDeclaredSections(element, "DC", context);
    if (!parts) {
        return nullptr;
    }
    std::vector<DatasetInfo> sections = std::move(parts->sections);
    JobInfo jobInfo = std::move(parts->jobInfo);
    const unsigned __int128 declaredRows = parts->rows;

    tinyxml2::XMLElement* csv = element->FirstChildElement("csv");
    if (csv == nullptr) {
        fail(context, "DC <dataset> is missing its <csv> element");
        return nullptr;
    }
    // The usual element holds its table in one CDATA child, which is parsed where it lies; only
    // a table split over several children (or one that needs its header lines kept) is joined
    // into a copy first.
    std::vector<const char*> pieces;
    for (tinyxml2::XMLNode* child = csv->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const tinyxml2::XMLText* piece = child->ToText(); piece != nullptr && piece->Value() != nullptr) {
            pieces.push_back(piece->Value());
        }
    }
    std::string joined;
    const char* table = pieces.size() == 1 ? pieces.front() : "";
    if (pieces.size() > 1 || (pieces.size() == 1 && columns.size() == 1)) {
        for (const char* piece : pieces) {
            joined += piece;
        }
        if (columns.size() == 1) {
            keepBlankHeaderLines(joined);
        }
        table = joined.c_str();
    }
    const std::size_t tableLength = std::strlen(table);
    if (tableLength == 0) {
        fail(context, "the <csv> element of the DC dataset is empty");
        return nullptr;
    }

    // The table is sized by the declared counts only when the text can hold that many rows, so a
    // false length in a section cannot make the reader allocate beyond the file's own size.
    if (!DatasetCsvText::tableFitsText(declaredRows, columns.size(), std::string_view(table, tableLength))) {
        fail(context, shapeMessage(columns.size(), declaredRows));
        return nullptr;
    }
    const auto rows = static_cast<std::size_t>(declaredRows);
    Tracks tracks = HugePages::sizedColumns<double>(columns.size(), rows);
    CsvParser parser(tracks, table);
    if (!parser.parse()) {
        fail(context, shapeMessage(columns.size(), declaredRows));
        return nullptr;
    }

    LiveDataHeader header(type != nullptr ? type : "", typeShort != nullptr ? typeShort : "", std::move(columns));
    auto dataset = std::make_shared<DcDataset>(std::move(header), std::move(tracks), std::move(jobInfo));
    if (sections.size() >= 2) {
        dataset->setIncludedDatasets(std::move(sections));
    }
    return dataset;
}
