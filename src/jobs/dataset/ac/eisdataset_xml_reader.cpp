// Reading an impedance "dataset" element back, in every file format version: versions 1 and 2
// store one fixed-size wave per row and name the potentiostats' polynomial
// "potentiostatic_polynomial", version 3 has waves of any length under that old name, version 4
// is what the writer produces today.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/eisdataset_xml.hpp"
#include "jobs/dataset/dataset_csv_text.hpp"
#include "jobs/dataset/dataset_sections_xml.hpp"
#include "json_common/memory/huge_pages.hpp"
#include "json_common/memory/input_allowance.hpp"
#include "json_common/number_text.hpp"
#include "xml/csv_parser.hpp"
#include "xml/legacy_wave_table.hpp"
#include "xml/xml_number_text.hpp"

namespace {

using DatasetCsvText::decimal;
using DatasetCsvText::keepBlankHeaderLines;

using Columns = EisDataset::Columns;
using Tables = EisDataset::Tables;

// How one file format version lays out what changed between versions.
struct VersionLayout {
    bool legacyWaves;                    // fixed-size wave tables and "wave-size" attributes
    const char* potentiostatPolynomial;  // the element that holds a potentiostat's polynomial
};

VersionLayout layoutOf(std::uint64_t version) {
    if (version <= 2) {
        return {true, "potentiostatic_polynomial"};
    }
    if (version == 3) {
        return {false, "potentiostatic_polynomial"};
    }
    return {false, "polynomial"};
}

void fail(VXml::DeserializationContext& context, const std::string& reason) {
    VXml::setContextErrorIfNone(context, reason);
}

std::string attributeOr(const tinyxml2::XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? value : "";
}

std::string decimal(std::uint64_t value) {
    return NumberText::fromUInt(value);
}

// The text of a csv element, which the writer may have split over several CDATA nodes. The usual
// element holds one node, whose text is used where it lies; only several nodes are joined into
// `storage`, so a table of gigabytes is not copied for nothing.
std::string_view elementText(const tinyxml2::XMLElement* element, std::string& storage) {
    std::vector<const char*> pieces;
    for (const tinyxml2::XMLNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const tinyxml2::XMLText* text = child->ToText(); text != nullptr && text->Value() != nullptr) {
            pieces.push_back(text->Value());
        }
    }
    if (pieces.size() == 1) {
        return pieces.front();
    }
    for (const char* piece : pieces) {
        storage += piece;
    }
    return storage;
}

// The length of that text, without joining it.
std::size_t elementTextLength(const tinyxml2::XMLElement* element) {
    std::size_t length = 0;
    for (const tinyxml2::XMLNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const tinyxml2::XMLText* text = child->ToText(); text != nullptr && text->Value() != nullptr) {
            length += std::strlen(text->Value());
        }
    }
    return length;
}

std::string tableMessage(std::size_t declared, unsigned __int128 rows) {
    return "the AC data table does not match the declared " + decimal(std::uint64_t{declared}) + " columns x " +
           decimal(rows) + " rows";
}

std::string metaMessage(std::size_t declared, std::size_t parsed) {
    return "AC <dataset> does not contain the expected meta data columns (frequency, periods, time): found " +
           decimal(std::uint64_t{declared}) + " declared and " + decimal(std::uint64_t{parsed}) + " parsed";
}

// Hands the next columns of the parsed table to one class, as many as its header has. False when
// the table has fewer left.
bool takeColumns(Columns& parsed, std::size_t& next, std::size_t count, Columns& table) {
    if (count > parsed.size() - next) {
        return false;
    }
    table.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        table.push_back(std::move(parsed[next++]));
    }
    return true;
}

template <class Headers>
bool takeTables(Columns& parsed, std::size_t& next, const Headers& headers, Tables& tables) {
    tables.resize(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (!takeColumns(parsed, next, headers[i].columns.size(), tables[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

UserPolynomial readPolynomialChildElement(tinyxml2::XMLElement* element, const char* name, bool& found) {
    found = false;
    const tinyxml2::XMLElement* polynomial = element != nullptr ? element->FirstChildElement(name) : nullptr;
    if (polynomial == nullptr) {
        return UserPolynomial();
    }
    std::vector<double> coefficients;
    for (const tinyxml2::XMLElement* coefficient = polynomial->FirstChildElement("coefficient"); coefficient != nullptr;
         coefficient = coefficient->NextSiblingElement("coefficient")) {
        double value = 0.0;
        if (VXml::XmlNumberText::queryText(coefficient, &value) != tinyxml2::XML_SUCCESS) {
            return UserPolynomial();
        }
        coefficients.push_back(value);
    }
    found = true;
    // Assigned rather than constructed: the constructor would turn an empty list into the default
    // coefficients, and the polynomial is to read back as it was written.
    UserPolynomial result;
    result.coefficients = std::move(coefficients);
    return result;
}

std::shared_ptr<EisDataset> EisDataset::buildFromXmlElement(tinyxml2::XMLElement* element,
                                                            VXml::DeserializationContext& context) {
    if (element == nullptr) {
        fail(context, "AC <dataset> is missing its <configuration> or <data-structure> element");
        return nullptr;
    }
    const VersionLayout layout = layoutOf(context.file_format_version);
    const std::string typeShort = attributeOr(element, "job-type-short");
    const std::string type = attributeOr(element, "job-type");

    tinyxml2::XMLElement* configuration = element->FirstChildElement("configuration");
    tinyxml2::XMLElement* structure = element->FirstChildElement("data-structure");
    if (configuration == nullptr || structure == nullptr) {
        fail(context, "AC <dataset> is missing its <configuration> or <data-structure> element");
        return nullptr;
    }

    std::map<std::string, std::vector<ColumnHeader>> columnsByUrn;
    std::size_t declared = 0;
    for (const tinyxml2::XMLElement* column = structure->FirstChildElement("column"); column != nullptr;
         column = column->NextSiblingElement("column")) {
        std::string urn = attributeOr(column, "urn");
        columnsByUrn[urn].emplace_back(attributeOr(column, "name"), attributeOr(column, "unit"), urn);
        ++declared;
    }
    // A class takes its URN's columns out: a second class of the same URN gets none.
    const auto takeUrnColumns = [&columnsByUrn](const std::string& urn) {
        return std::exchange(columnsByUrn[urn], {});
    };

    LiveDataHeaderEis header;
    std::vector<std::size_t> legacyWaveSizes;
    for (tinyxml2::XMLElement* columnClass = configuration->FirstChildElement("column-class"); columnClass != nullptr;
         columnClass = columnClass->NextSiblingElement("column-class")) {
        const std::string classType = attributeOr(columnClass, "type");
        const std::string urn = attributeOr(columnClass, "urn");
        if (classType == "path" || classType == "async-path") {
            const bool sync = classType == "path";
            PathDataHeader path;
            path.uri = urn;
            path.name = attributeOr(columnClass, "name");
            bool found = false;
            path.polynomial = readPolynomialChildElement(columnClass, "polynomial", found);
            path.columns = takeUrnColumns(urn);
            if (!found) {
                fail(context, "<column-class type=\"" + std::string(sync ? "path" : "async_path") + "\" urn=\"" + urn +
                                  "\"> has no valid <polynomial>");
                return nullptr;
            }
            (sync ? header.paths : header.async_paths).push_back(std::move(path));
            if (sync && layout.legacyWaves) {
                legacyWaveSizes.push_back(static_cast<std::size_t>(VXml::Legacy::readPathWaveSize(columnClass)));
            }
        } else if (classType == "impedance") {
            const char* numerator = columnClass->Attribute("numerator");
            const char* denominator = columnClass->Attribute("denominator");
            if (numerator == nullptr || denominator == nullptr) {
                fail(context, "<column-class type=\"impedance\" urn=\"" + urn +
                                  "\"> is missing its 'numerator' or 'denominator' attribute");
                return nullptr;
            }
            header.impedances.emplace_back(numerator, denominator, takeUrnColumns(urn),
                                           attributeOr(columnClass, "impedance_name"));
        } else if (classType == "potentiostat") {
            PotentiostatDataHeader potentiostat;
            potentiostat.uri = urn;
            bool found = false;
            potentiostat.polynomial = readPolynomialChildElement(columnClass, layout.potentiostatPolynomial, found);
            potentiostat.columns = takeUrnColumns(urn);
            if (!found) {
                fail(context, "<column-class type=\"potentiostat\" urn=\"" + urn + "\"> has no valid <" +
                                  layout.potentiostatPolynomial + ">");
                return nullptr;
            }
            header.potentiostats.push_back(std::move(potentiostat));
        }
    }

    std::optional<DeclaredSections> parts = readDeclaredSections(element, "AC", context);
    if (!parts) {
        return nullptr;
    }
    std::vector<DatasetInfo> sections = std::move(parts->sections);
    JobInfo jobInfo = std::move(parts->jobInfo);
    const unsigned __int128 declaredRows = parts->rows;

    const tinyxml2::XMLElement* dataElement = nullptr;
    std::vector<const tinyxml2::XMLElement*> waveElements;
    for (const tinyxml2::XMLElement* csv = element->FirstChildElement("csv"); csv != nullptr;
         csv = csv->NextSiblingElement("csv")) {
        const char* csvType = csv->Attribute("type");
        if (csvType == nullptr) {
            continue;
        }
        if (std::strcmp(csvType, "data") == 0) {
            dataElement = csv;
        } else if (std::strcmp(csvType, "wave") == 0) {
            waveElements.push_back(csv);
        }
    }
    if (dataElement == nullptr) {
        fail(context, "AC <dataset> has no <csv type=\"data\"> element");
        return nullptr;
    }

    std::string joined;
    std::string_view text = elementText(dataElement, joined);
    const std::vector<ColumnHeader>& metaColumns = columnsByUrn[""];
    const std::size_t metaCount = metaColumns.size();

    // Nothing below is sized by the declared row count unless the text can hold that many rows of
    // the cells its header lines have, so a false length in a section cannot make the reader
    // allocate beyond the file's own size.
    Columns parsed;
    if (text.empty()) {
        if (metaCount > 0) {
            fail(context, metaMessage(metaCount, 0));
            return nullptr;
        }
        if (declared > 0 || declaredRows > 0) {
            fail(context, tableMessage(declared, declaredRows));
            return nullptr;
        }
    } else {
        if (!DatasetCsvText::tableFitsText(declaredRows, declared, text)) {
            fail(context, tableMessage(declared, declaredRows));
            return nullptr;
        }
        // A table of no columns has no header cells to read; there is nothing to parse.
        if (declared > 0) {
            if (declared == 1) {
                if (joined.empty()) {
                    joined.assign(text);
                }
                keepBlankHeaderLines(joined);
                text = joined;
            }
            parsed = HugePages::sizedColumns<double>(declared, static_cast<std::size_t>(declaredRows));
            // The parser reads up to a NUL: a text of one node ends at the node's own, a joined
            // text at the string's.
            CsvParser parser(parsed, text.data());
            if (!parser.parse()) {
                fail(context, tableMessage(declared, declaredRows));
                return nullptr;
            }
        }
    }
    const std::size_t rows = static_cast<std::size_t>(declaredRows);

    // Fewer than the three usual meta columns are read as they are, so that every dataset the
    // writer accepts reads back; but the dataset takes its row count from its meta columns, so
    // rows without any meta column cannot be held.
    if (parsed.size() < metaCount || (metaCount == 0 && rows > 0)) {
        fail(context, metaMessage(metaCount, parsed.size()));
        return nullptr;
    }

    header.measurement_type = type;
    header.measurement_type_short = typeShort;
    header.columns = metaColumns;

    std::size_t next = 0;
    Columns meta;
    Tables pathTables;
    Tables impedanceTables;
    Tables asyncTables;
    Tables potentiostatTables;
    if (!takeColumns(parsed, next, metaCount, meta) || !takeTables(parsed, next, header.paths, pathTables) ||
        !takeTables(parsed, next, header.impedances, impedanceTables) ||
        !takeTables(parsed, next, header.async_paths, asyncTables) ||
        !takeTables(parsed, next, header.potentiostats, potentiostatTables)) {
        fail(context, tableMessage(declared, declaredRows));
        return nullptr;
    }
    parsed.clear();

    if (waveElements.size() != header.paths.size()) {
        fail(context, "AC <dataset> declares " + decimal(std::uint64_t{header.paths.size()}) +
                          " sync paths but carries " + decimal(std::uint64_t{waveElements.size()}) + " wave tables");
        return nullptr;
    }
    if (layout.legacyWaves) {
        // Each fixed wave table is checked against its own text, but every sync path gets a list
        // per row whatever its wave size, and a path costs the file only a line of markup: the
        // data table and all wave tables together stay within the input allowance of the tables'
        // texts, as the binary reader of impedance results counts them, before any wave is sized.
        std::uint64_t tableText = text.size();
        for (const tinyxml2::XMLElement* wave : waveElements) {
            tableText = InputAllowance::addSaturated(tableText, elementTextLength(wave));
        }
        const std::uint64_t slots = InputAllowance::addSaturated(
            InputAllowance::mulSaturated(rows, declared), VXml::Legacy::fixedSizeWaveTableSlots(rows, legacyWaveSizes));
        if (!InputAllowance::fits(slots, tableText)) {
            fail(context, "the legacy wave tables declare " + decimal(std::uint64_t{rows}) + " waves on each of " +
                              decimal(std::uint64_t{header.paths.size()}) + " sync paths, more than tables of " +
                              decimal(tableText) + " characters can hold");
            return nullptr;
        }
    }
    Tables waveTables(header.paths.size());
    for (std::size_t i = 0; i < waveElements.size(); ++i) {
        std::string waveStorage;
        const std::string_view waveText = elementText(waveElements[i], waveStorage);
        // A one-node text ends at the node's NUL, a joined one at the string's.
        const char* waveChars = waveText.empty() ? "" : waveText.data();
        if (layout.legacyWaves) {
            const std::size_t size = i < legacyWaveSizes.size() ? legacyWaveSizes[i] : 0;
            if (!VXml::Legacy::parseFixedSizeWaveTable(waveTables[i], waveChars, rows, size)) {
                fail(context, "the legacy wave table of sync path " + decimal(std::uint64_t{i}) + " does not match " +
                                  decimal(std::uint64_t{rows}) + " rows of " + decimal(std::uint64_t{size}) +
                                  " samples");
                return nullptr;
            }
        } else {
            CsvParser parser(waveTables[i], waveChars);
            if (!parser.parseWaveVariable()) {
                fail(context, "the wave table of sync path " + decimal(std::uint64_t{i}) +
                                  " is malformed for file format version " + decimal(context.file_format_version));
                return nullptr;
            }
        }
        if (waveTables[i].size() > rows) {
            fail(context, "sync path " + decimal(std::uint64_t{i}) + " carries " +
                              decimal(std::uint64_t{waveTables[i].size()}) + " waves but the dataset has only " +
                              decimal(std::uint64_t{rows}) + " rows");
            return nullptr;
        }
    }

    auto dataset = std::make_shared<EisDataset>(std::move(header), std::move(impedanceTables), std::move(pathTables),
                                                std::move(waveTables), std::move(asyncTables),
                                                std::move(potentiostatTables), std::move(meta), std::move(jobInfo));
    if (sections.size() >= 2) {
        dataset->setIncludedDatasets(std::move(sections));
    }
    return dataset;
}
