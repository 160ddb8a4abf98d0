#pragma once
// The "sections" element that every "dataset" element carries: one "section" per part of the
// dataset (its included datasets, or the dataset itself when it was never combined), each with
// its row count, first time value, type names and job information.

#include <tinyxml2.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "jobs/model/jobinfo.hpp"

#include "jobs/dataset/dataset.hpp"
#include "jobs/dataset/dataset_info.hpp"
#include "jobs/dataset/row_total.hpp"
#include "xml/deserialization_context.hpp"

// Appends "sections" as the last child of parent: one "section" per included dataset, or one for
// the dataset's own summary when it has none.
void appendSectionsElement(const DataSet* dataset, tinyxml2::XMLElement* parent);

// Reads the "section" children of a "sections" element, in document order. A malformed section
// records its reason in the context (unless one is there already) and gives an empty vector; so
// does a "sections" element without any section, but without a reason.
std::vector<DatasetInfo> datasetInfoVectorFromSection(tinyxml2::XMLElement* sections,
                                                      VXml::DeserializationContext& context);

// What the "sections" child of a "dataset" element declares: its parts, the job information of
// the first (empty without parts) and the sum of their row counts, in 128 bits so that 64-bit
// lengths from a file cannot wrap into a small, plausible total.
struct DeclaredSections {
    std::vector<DatasetInfo> sections;
    JobInfo jobInfo;
    RowTotal rows = 0;
};

// Reads the "sections" child of a "dataset" element, for the DC and the impedance readers alike
// (`kind` names the dataset in the reason when the child is missing). Empty when the child is
// missing, malformed, or the context holds an error already; the reason is then in the context.
std::optional<DeclaredSections> readDeclaredSections(tinyxml2::XMLElement* dataset, std::string_view kind,
                                                     VXml::DeserializationContext& context);

namespace DatasetSectionText {

// "length": a run of decimal digits at the start of the text (no sign, no blank); what follows is
// ignored. Empty when the text does not start with a digit or the value exceeds 64 bits.
std::optional<std::uint64_t> parseLength(std::string_view text);

// "time-start": an optional '-', then a decimal number in plain or exponent notation, or inf,
// infinity or nan in any case; no '+', no blank; what follows is ignored. Empty when no number
// starts the text or it lies outside the double range.
std::optional<double> parseTimeStart(std::string_view text);

}  // namespace DatasetSectionText
