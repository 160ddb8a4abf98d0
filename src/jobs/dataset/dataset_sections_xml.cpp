/*
 * Writes and reads the "sections" element that describes the parts of a dataset. Writing takes the
 * included datasets, or the dataset's own summary when there are none, and turns each into one
 * "section". Reading goes the other way through datasetInfoVectorFromSection, and
 * readDeclaredSections adds the first part's job information and the row total. Failures travel
 * through the shared context, where the first recorded reason stays, so callers must look there to
 * tell a malformed element from an empty one.
 */
#include "jobs/dataset/dataset_sections_xml.hpp"

#include <charconv>
#include <string>
#include <system_error>

#include "jobs/model/jobinfo_xml.hpp"
#include "json_common/number_text.hpp"
#include "xml/xml_number_text.hpp"

namespace {

const char* typeText(DatasetType type) {
    return type == DatasetType::AC ? "AC" : "DC";
}

// Writes the attributes and the job information that datasetInfoVectorFromSection requires; a name
// changed here must change there as well.
void appendSection(const DatasetInfo& info, tinyxml2::XMLElement* sections) {
    tinyxml2::XMLElement* section = sections->InsertNewChildElement("section");
    section->SetAttribute("type", typeText(info.type));
    section->SetAttribute("job-type-short", info.job_type_short.c_str());
    section->SetAttribute("job-type", info.job_type.c_str());
    section->SetAttribute("length", NumberText::fromUInt(info.num_rows).c_str());
    VXml::XmlNumberText::setAttribute(section, "time-start", info.first_time_value);
    VXml::appendJobinfoElement(info.jobInfo, section);
}

std::string missingAttribute(std::string_view name) {
    return "<section> is missing its required '" + std::string(name) + "' attribute";
}

std::string notANumber(std::string_view name, std::string_view text) {
    return "<section> attribute '" + std::string(name) + "' is not a number: '" + std::string(text) + "'";
}

}  // namespace

std::optional<DeclaredSections> readDeclaredSections(tinyxml2::XMLElement* dataset, std::string_view kind,
                                                     VXml::DeserializationContext& context) {
    tinyxml2::XMLElement* sections = dataset->FirstChildElement("sections");
    if (sections == nullptr) {
        VXml::setContextErrorIfNone(context, std::string(kind) + " <dataset> is missing its <sections> element");
        return std::nullopt;
    }
    DeclaredSections declared;
    declared.sections = datasetInfoVectorFromSection(sections, context);
    // An empty vector alone does not show a failure, since an element without any section gives
    // one too; the context decides. An error recorded before this call also ends the reading here.
    if (context.error) {
        return std::nullopt;
    }
    if (!declared.sections.empty()) {
        declared.jobInfo = declared.sections.front().jobInfo;
    }
    // The sum runs in the 128-bit total: two lengths of 2^64-1 add up to 2^65-2 instead of
    // wrapping to 2^64-2.
    for (const DatasetInfo& section : declared.sections) {
        declared.rows += section.num_rows;
    }
    return declared;
}

namespace DatasetSectionText {

// "12 rows" gives 12, while "-1", " 5" and an empty text give nothing. 18446744073709551616, one
// more than 64 bits hold, fails in from_chars with an out-of-range error.
std::optional<std::uint64_t> parseLength(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseTimeStart(std::string_view text) {
    // from_chars takes exactly this grammar: '-' but no '+', no leading blank, decimal or
    // exponent notation, inf/infinity/nan in any case, and stops at the first character after.
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Only ec is looked at, not ptr, so trailing text is accepted: "1.5s" gives 1.5. "1e999" is
    // out of range and gives nothing.
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

}  // namespace DatasetSectionText

void appendSectionsElement(const DataSet* dataset, tinyxml2::XMLElement* parent) {
    tinyxml2::XMLElement* sections = parent->InsertNewChildElement("sections");
    const auto& included = dataset->getIncludedDatasets();
    if (included.empty()) {
        appendSection(dataset->getInfo(), sections);
        return;
    }
    for (const DatasetInfo& info : included) {
        appendSection(info, sections);
    }
}

// Stops at the first malformed section and drops the sections already read, so a caller never gets
// a partial list. A null element gives an empty list without a reason.
std::vector<DatasetInfo> datasetInfoVectorFromSection(tinyxml2::XMLElement* sections,
                                                      VXml::DeserializationContext& context) {
    std::vector<DatasetInfo> result;
    if (sections == nullptr) {
        return result;
    }
    for (tinyxml2::XMLElement* section = sections->FirstChildElement("section"); section != nullptr;
         section = section->NextSiblingElement("section")) {
        // The entry is filled in place. The reference stays valid because the vector grows again
        // only in the next round.
        DatasetInfo& info = result.emplace_back();

        const char* type = section->Attribute("type");
        if (type == nullptr) {
            VXml::setContextErrorIfNone(context, missingAttribute("type"));
            return {};
        }
        // Only the exact text "AC" selects AC; any other text reads as DC.
        info.type = std::string_view(type) == "AC" ? DatasetType::AC : DatasetType::DC;

        static constexpr const char* REQUIRED[] = {"job-type-short", "job-type", "length", "time-start"};
        const char* texts[4] = {};
        bool complete = true;
        // The loop runs on after a missing attribute, but the context keeps the first reason: with
        // "job-type" and "length" both absent, "job-type" is reported.
        for (std::size_t i = 0; i < 4; ++i) {
            texts[i] = section->Attribute(REQUIRED[i]);
            if (texts[i] == nullptr) {
                VXml::setContextErrorIfNone(context, missingAttribute(REQUIRED[i]));
                complete = false;
            }
        }
        if (!complete) {
            return {};
        }

        // The indexes into texts follow the order of REQUIRED: 0 and 1 are the type names, 2 the
        // length and 3 the start time. Reordering that list means changing them here and below.
        const auto length = DatasetSectionText::parseLength(texts[2]);
        if (!length) {
            VXml::setContextErrorIfNone(context, notANumber("length", texts[2]));
            return {};
        }
        const auto timeStart = DatasetSectionText::parseTimeStart(texts[3]);
        if (!timeStart) {
            VXml::setContextErrorIfNone(context, notANumber("time-start", texts[3]));
            return {};
        }

        tinyxml2::XMLElement* jobInfo = section->FirstChildElement("job-info");
        if (jobInfo == nullptr) {
            VXml::setContextErrorIfNone(context, "<section> is missing its <job-info> element");
            return {};
        }

        info.job_type_short = texts[0];
        info.job_type = texts[1];
        info.num_rows = *length;
        info.first_time_value = *timeStart;
        info.jobInfo = VXml::jobInfoFromElement(jobInfo);
    }
    return result;
}
