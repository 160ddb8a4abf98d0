/*
 * Checks that dataset summaries survive being written as a "sections" XML element and read back,
 * and that faulty XML yields one precise reason and no entries. The writer tests build small
 * datasets, append the element to a parent and inspect the result or feed it to
 * datasetInfoVectorFromSection. The reader tests assemble XML text from small string helpers and
 * pass it through readSections, which parses it, reads it and turns the context's error into plain
 * text. Tables of named rows cover number formats and structural failures. A last group checks
 * writers for columns, polynomials and semicolon replacement.
 */
#include "jobs/dataset/dataset_sections_xml.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/dataset/dataset_xml_writers.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "support/naming/case_name.hpp"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Builds a dataset with a single "time" column, so the row count and the first time value follow
// directly from the vector passed in. The status is set to FINISHED so that a round trip can show
// it was carried through the XML.
DcDataset part(std::string jobId, std::vector<double> time, std::string type = "Ramp", std::string typeShort = "R") {
    JobInfo info;
    info.job_id = std::move(jobId);
    info.status = JobStatusEnum::FINISHED;
    return DcDataset(LiveDataHeader(std::move(type), std::move(typeShort), {ColumnHeader{"time", "s"}}),
                     {std::move(time)}, std::move(info));
}

// Collects the names in document order, so comparing the result with a vector checks the order of
// the attributes as well as their presence.
std::vector<std::string> attributeNames(const tinyxml2::XMLElement* element) {
    std::vector<std::string> names;
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        names.emplace_back(a->Name());
    }
    return names;
}

// Turns the context into comparable text: an empty string means no error was set, otherwise it is
// the single message parameter. The expectations inside pin the error code and the format string
// for each failing case, so the tables need to list just the parameter. EXPECT is used because
// gtest's ASSERT macros return without a value and so do not compile in a function that returns a
// string.
std::string reason(const VXml::DeserializationContext& context) {
    if (!context.error) return "";
    EXPECT_EQ(context.error->getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    EXPECT_EQ(context.error->getMessageFormatString(), "resource content invalid: {0}");
    const auto& parameters = context.error->getMessageParameters();
    EXPECT_EQ(parameters.size(), 1u);
    return parameters.empty() ? "" : std::get<std::string>(parameters.front());
}

// A "section" element with the given attribute text; the job-info child unless told otherwise.
std::string section(const std::string& attributes, bool withJobInfo = true) {
    // The attribute text goes in unescaped, so callers must pass well-formed XML attributes.
    return "<section " + attributes + ">" + (withJobInfo ? "<job-info><job-id>j</job-id></job-info>" : "") +
           "</section>";
}

// The defaults form a valid attribute set, so a test can spoil one number and know that any
// failure comes from it. The values are pasted between quotes as they are, which rules out quotes,
// ampersands and angle brackets in them.
std::string fullAttributes(const std::string& length = "3", const std::string& timeStart = "0.5") {
    return R"(type="DC" job-type-short="R" job-type="Ramp" length=")" + length + R"(" time-start=")" + timeStart +
           R"(")";
}

// The entries and the reason are kept side by side, because an empty vector alone does not tell an
// empty "sections" element from a failed read.
struct Read {
    std::vector<DatasetInfo> infos;
    std::string reason;
};

// Takes the context by value so that a test can start from one that already holds an error. The
// reader reports failures through that same context, which is why the reason is taken after the
// call.
Read readSections(const std::string& xml, VXml::DeserializationContext context = {}) {
    tinyxml2::XMLDocument document;
    // On a syntax error the XML itself is printed, since the rest of the function relies on the
    // document having a root element.
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    Read read;
    read.infos = datasetInfoVectorFromSection(document.RootElement(), context);
    read.reason = reason(context);
    return read;
}

// ---- writing ----

TEST(SectionsWriter, NeverCombinedWritesItsOwnSummary) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("dataset");
    // Linking the element into the document hands its lifetime to the document, so no explicit
    // delete is needed here.
    document.InsertEndChild(parent);
    const DcDataset dataset = part("job-1", {0.25, 1});
    appendSectionsElement(&dataset, parent);

    tinyxml2::XMLElement* sections = parent->LastChildElement();
    ASSERT_STREQ(sections->Name(), "sections");
    tinyxml2::XMLElement* only = sections->FirstChildElement();
    ASSERT_NE(only, nullptr);
    // A dataset that was never combined has an empty list of parts, yet it must still produce
    // exactly one section, made from its own summary.
    EXPECT_EQ(only->NextSiblingElement(), nullptr);
    EXPECT_EQ(attributeNames(only),
              (std::vector<std::string>{"type", "job-type-short", "job-type", "length", "time-start"}));
    EXPECT_STREQ(only->Attribute("type"), "DC");
    EXPECT_STREQ(only->Attribute("job-type-short"), "R");
    EXPECT_STREQ(only->Attribute("job-type"), "Ramp");
    EXPECT_STREQ(only->Attribute("length"), "2");
    EXPECT_STREQ(only->Attribute("time-start"), "0.25");
    ASSERT_NE(only->FirstChildElement("job-info"), nullptr);
    // The last child element is also the first job-info, so there is one job-info and no element
    // follows it.
    EXPECT_EQ(only->LastChildElement(), only->FirstChildElement("job-info"));
}

// With zero rows there is no first time to write, so the attribute holds the word "nan" instead of
// a number. The reader accepts that word, as the time-start table below shows.
TEST(SectionsWriter, WithoutRowsTheTimeStartIsNan) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("dataset");
    const DcDataset dataset = part("job-1", {});
    appendSectionsElement(&dataset, parent);
    const tinyxml2::XMLElement* only = parent->FirstChildElement("sections")->FirstChildElement("section");
    EXPECT_STREQ(only->Attribute("length"), "0");
    EXPECT_STREQ(only->Attribute("time-start"), "nan");
    // The parent was not inserted into the document tree, so it is released by hand.
    document.DeleteNode(parent);
}

// Three parts with 2, 1 and 3 rows starting at 1, 3 and minus infinity must come back as three
// entries in the order of appending. The expected values are taken from the dataset's own list of
// parts, so the test compares what went in with what was read. Minus infinity is included because
// it has to pass through text as a special word.
TEST(SectionsWriter, CombinedWritesOneSectionPerPartAndReadsBack) {
    DcDataset dataset = part("x", {1, 2}, "Ramp", "R");
    dataset.append(part("y", {3}, "Cyclic Voltammetry", "CV"), 0);
    dataset.append(part("z", {-INF, 5, 6}), 0);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("dataset");
    document.InsertEndChild(parent);
    appendSectionsElement(&dataset, parent);

    VXml::DeserializationContext context;
    const auto infos = datasetInfoVectorFromSection(parent->FirstChildElement("sections"), context);
    EXPECT_FALSE(context.error);
    // An ASSERT, because the loop below indexes three entries.
    ASSERT_EQ(infos.size(), 3u);
    const auto& expected = dataset.getIncludedDatasets();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].type, DatasetType::DC);
        EXPECT_EQ(infos[i].job_type, expected[i].job_type) << i;
        EXPECT_EQ(infos[i].job_type_short, expected[i].job_type_short) << i;
        EXPECT_EQ(infos[i].num_rows, expected[i].num_rows) << i;
        EXPECT_EQ(infos[i].first_time_value, expected[i].first_time_value) << i;
        EXPECT_EQ(infos[i].jobInfo.job_id, expected[i].jobInfo.job_id) << i;
        EXPECT_EQ(infos[i].jobInfo.status, JobStatusEnum::FINISHED) << i;
    }
}

TEST(SectionsWriter, AnImpedanceSummaryIsWrittenAsAc) {
    // Changes nothing but the type in the summary. The writer gets a base pointer, so "AC" can
    // appear in the XML only if it goes through the virtual getInfo.
    class AcLike : public DcDataset {
    public:
        using DcDataset::DcDataset;
        DatasetInfo getInfo() const override {
            DatasetInfo info = DcDataset::getInfo();
            info.type = DatasetType::AC;
            return info;
        }
    };
    // Default-constructed, so the round trip also covers a section whose dataset was given no rows
    // and no job info.
    const AcLike dataset;
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("dataset");
    document.InsertEndChild(parent);
    appendSectionsElement(&dataset, parent);
    VXml::DeserializationContext context;
    const auto infos = datasetInfoVectorFromSection(parent->FirstChildElement("sections"), context);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_STREQ(parent->FirstChildElement("sections")->FirstChildElement()->Attribute("type"), "AC");
    EXPECT_EQ(infos[0].type, DatasetType::AC);
}

// ---- reading: the numbers ----

struct LengthCase {
    const char* name;
    std::string text;
    // An empty optional means that the text must be rejected.
    std::optional<std::uint64_t> value;
};

// gtest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the raw bytes of the struct. It has to stay in the namespace of its type.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class SectionLength : public testing::TestWithParam<LengthCase> {};

TEST_P(SectionLength, LeadingDigitsWithinSixtyFourBits) {
    const LengthCase& c = GetParam();
    const Read read = readSections("<sections>" + section(fullAttributes(c.text)) + "</sections>");
    // Tests whether a value is expected, not whether it is nonzero: the row "0" expects 0 and
    // takes this branch.
    if (c.value) {
        ASSERT_EQ(read.infos.size(), 1u);
        EXPECT_EQ(read.infos[0].num_rows, *c.value);
        EXPECT_EQ(read.reason, "");
    } else {
        EXPECT_TRUE(read.infos.empty());
        // The reason quotes the attribute text unchanged, including a leading blank or an empty
        // string.
        EXPECT_EQ(read.reason, "<section> attribute 'length' is not a number: '" + c.text + "'");
    }
}

// Digits are read up to the first other character, so "12abc" gives 12, but the text must begin
// with a digit: a sign or a blank fails. 18446744073709551615 is the largest 64-bit value, and one
// more is refused rather than wrapped to 0.
INSTANTIATE_TEST_SUITE_P(Table, SectionLength,
                         testing::Values(LengthCase{"Plain", "12", 12}, LengthCase{"Zero", "0", 0},
                                         LengthCase{"TrailingTextIgnored", "12abc", 12},
                                         LengthCase{"Largest", "18446744073709551615", UINT64_MAX},
                                         LengthCase{"OneMoreThanLargest", "18446744073709551616", std::nullopt},
                                         LengthCase{"Negative", "-1", std::nullopt},
                                         LengthCase{"Plus", "+1", std::nullopt},
                                         LengthCase{"LeadingBlank", " 12", std::nullopt},
                                         LengthCase{"Letters", "abc", std::nullopt},
                                         LengthCase{"Empty", "", std::nullopt}),
                         ByRowName{});

struct TimeStartCase {
    const char* name;
    std::string text;
    // NaN and an empty optional differ: NaN is a successful read, an empty optional is a failed
    // one.
    std::optional<double> value;  // NaN for "reads as NaN"
};

void PrintTo(const TimeStartCase& c, std::ostream* os) {
    *os << c.name;
}

class SectionTimeStart : public testing::TestWithParam<TimeStartCase> {};

TEST_P(SectionTimeStart, DecimalOrSpecialWordWithoutPlusOrBlank) {
    const TimeStartCase& c = GetParam();
    const Read read = readSections("<sections>" + section(fullAttributes("1", c.text)) + "</sections>");
    if (c.value) {
        ASSERT_EQ(read.infos.size(), 1u);
        // NaN compares unequal to itself, so EXPECT_EQ would fail even on a correct read. The sign
        // of "-nan" is not checked.
        if (std::isnan(*c.value)) {
            EXPECT_TRUE(std::isnan(read.infos[0].first_time_value));
        } else {
            EXPECT_EQ(read.infos[0].first_time_value, *c.value);
        }
        EXPECT_EQ(read.reason, "");
    } else {
        EXPECT_TRUE(read.infos.empty());
        EXPECT_EQ(read.reason, "<section> attribute 'time-start' is not a number: '" + c.text + "'");
    }
}

// Unlike the length, a minus sign is accepted, while a plus sign or a leading blank still fails.
// "0.10000000000000001" is 0.1 in seventeen digits and parses to the same double, so exact
// comparison works. "1e400" exceeds the double range and is reported as not a number instead of
// becoming infinity, which has to be spelled out as a word.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionTimeStart,
    testing::Values(TimeStartCase{"Nan", "nan", std::nan("")}, TimeStartCase{"NanAnyCase", "NaN", std::nan("")},
                    TimeStartCase{"NegativeNan", "-nan", std::nan("")}, TimeStartCase{"NegativeInfinity", "-inf", -INF},
                    TimeStartCase{"Infinity", "Infinity", INF}, TimeStartCase{"Exponent", "1e-3", 1e-3},
                    TimeStartCase{"Seventeen", "0.10000000000000001", 0.1},
                    TimeStartCase{"TrailingTextIgnored", "1.5x", 1.5}, TimeStartCase{"Negative", "-2", -2.0},
                    TimeStartCase{"Plus", "+1", std::nullopt}, TimeStartCase{"LeadingBlank", " 1", std::nullopt},
                    TimeStartCase{"Letters", "abc", std::nullopt}, TimeStartCase{"Empty", "", std::nullopt},
                    TimeStartCase{"MinusOnly", "-", std::nullopt},
                    TimeStartCase{"BeyondDoubleRange", "1e400", std::nullopt},
                    TimeStartCase{"Comma", ",5", std::nullopt}),
    ByRowName{});

// ---- reading: structure and failures ----

struct SectionsCase {
    const char* name;
    std::string xml;
    std::size_t entries;
    // Empty when the read must succeed, even with zero entries.
    std::string reason;
};

void PrintTo(const SectionsCase& c, std::ostream* os) {
    *os << c.name;
}

class SectionsReader : public testing::TestWithParam<SectionsCase> {};

TEST_P(SectionsReader, EntriesOrTheFirstReason) {
    const SectionsCase& c = GetParam();
    const Read read = readSections(c.xml);
    EXPECT_EQ(read.infos.size(), c.entries);
    EXPECT_EQ(read.reason, c.reason);
}

// Children with other names are skipped, and an attribute that is present but empty counts as
// present. With job-type and length both absent the reason names job-type, so the order of the
// checks is part of what is tested. One bad section voids the whole result: a good first section
// followed by length "x" gives 0 entries, not 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionsReader,
    testing::Values(
        SectionsCase{"TwoGoodSections",
                     "<sections>" + section(fullAttributes()) + section(fullAttributes()) + "</sections>", 2, ""},
        SectionsCase{"EmptySectionsNoReason", "<sections/>", 0, ""},
        SectionsCase{"OtherChildrenIgnored", "<sections><note/>" + section(fullAttributes()) + "<x/></sections>", 1,
                     ""},
        SectionsCase{"UnknownTypeReadsAsDc",
                     "<sections>" + section(R"(type="XY" job-type-short="" job-type="" length="1" time-start="0")") +
                         "</sections>",
                     1, ""},
        SectionsCase{
            "MissingType",
            "<sections>" + section(R"(job-type-short="R" job-type="Ramp" length="1" time-start="0")") + "</sections>",
            0, "<section> is missing its required 'type' attribute"},
        SectionsCase{"MissingJobTypeShort",
                     "<sections>" + section(R"(type="DC" job-type="Ramp" length="1" time-start="0")") + "</sections>",
                     0, "<section> is missing its required 'job-type-short' attribute"},
        SectionsCase{"MissingJobTypeAndLengthNamesJobType",
                     "<sections>" + section(R"(type="DC" job-type-short="R" time-start="0")") + "</sections>", 0,
                     "<section> is missing its required 'job-type' attribute"},
        SectionsCase{
            "MissingLength",
            "<sections>" + section(R"(type="DC" job-type-short="R" job-type="Ramp" time-start="0")") + "</sections>", 0,
            "<section> is missing its required 'length' attribute"},
        SectionsCase{
            "MissingTimeStart",
            "<sections>" + section(R"(type="DC" job-type-short="R" job-type="Ramp" length="1")") + "</sections>", 0,
            "<section> is missing its required 'time-start' attribute"},
        SectionsCase{"MissingJobInfo", "<sections>" + section(fullAttributes(), false) + "</sections>", 0,
                     "<section> is missing its <job-info> element"},
        SectionsCase{"BadSecondSectionDiscardsTheFirst",
                     "<sections>" + section(fullAttributes()) + section(fullAttributes("x")) + "</sections>", 0,
                     "<section> attribute 'length' is not a number: 'x'"}),
    ByRowName{});

// A plain TEST may share the fixture's name because the parameterised suite is registered with its
// prefix, as Table/SectionsReader.
TEST(SectionsReader, ReadsEveryField) {
    const Read read = readSections(
        R"(<sections><section type="AC" job-type-short="EIS" job-type="Impedance" length="7" time-start="-1.25">)"
        R"(<job-info><job-id>job-9</job-id></job-info></section></sections>)");
    ASSERT_EQ(read.infos.size(), 1u);
    EXPECT_EQ(read.infos[0].type, DatasetType::AC);
    EXPECT_EQ(read.infos[0].job_type_short, "EIS");
    EXPECT_EQ(read.infos[0].job_type, "Impedance");
    EXPECT_EQ(read.infos[0].num_rows, 7u);
    EXPECT_EQ(read.infos[0].first_time_value, -1.25);
}

// The section lacks its type, which would normally set a reason of its own. As the context already
// holds an error, the first one must be kept and no entries returned.
TEST(SectionsReader, AnEarlierReasonStays) {
    VXml::DeserializationContext context;
    VXml::setContextErrorIfNone(context, "earlier");
    const Read read = readSections("<sections>" + section(R"(job-type-short="R")") + "</sections>", std::move(context));
    EXPECT_TRUE(read.infos.empty());
    EXPECT_EQ(read.reason, "earlier");
}

// ---- shared writers ----

TEST(RemoveSemicolons, ReplacesEachSemicolonByAComma) {
    // Each semicolon is replaced one for one, so two in a row become two commas and the length
    // stays the same.
    EXPECT_EQ(removeSemicolons("a;b;;c"), "a,b,,c");
    EXPECT_EQ(removeSemicolons(""), "");
    EXPECT_EQ(removeSemicolons(";"), ",");
    EXPECT_EQ(removeSemicolons("plain text"), "plain text");
}

TEST(XmlColumnElements, OneColumnPerHeaderWithTheCallersUrn) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("data-structure");
    document.InsertEndChild(parent);
    // The first column carries the urn "own" and the second has none. Both must be written with
    // the caller's "MAIN:1", so a column's own urn has no effect on the output.
    appendXmlColumnElements({ColumnHeader{"voltage", "V", "own"}, ColumnHeader{"current", "A"}}, "MAIN:1", parent);
    const tinyxml2::XMLElement* first = parent->FirstChildElement("column");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(attributeNames(first), (std::vector<std::string>{"urn", "name", "type", "unit"}));
    EXPECT_STREQ(first->Attribute("urn"), "MAIN:1");
    EXPECT_STREQ(first->Attribute("name"), "voltage");
    EXPECT_STREQ(first->Attribute("type"), "double");
    EXPECT_STREQ(first->Attribute("unit"), "V");
    const tinyxml2::XMLElement* second = first->NextSiblingElement();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->Attribute("urn"), "MAIN:1");
    EXPECT_STREQ(second->Attribute("name"), "current");
    EXPECT_EQ(second->NextSiblingElement(), nullptr);
}

TEST(PolynomialElement, OneCoefficientElementPerValueInSeventeenDigits) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* parent = document.NewElement("configuration");
    document.InsertEndChild(parent);
    UserPolynomial polynomial;
    // 0.1 needs all seventeen digits to be written as 0.10000000000000001, while -2 and 1e20 show
    // that no padding zeros are added.
    polynomial.coefficients = {0.1, -2, 1e20};
    appendPolynomialElement(polynomial, parent, "polynomial");
    // The same object is reused without coefficients to show that the element is still written,
    // just without children.
    polynomial.coefficients.clear();
    appendPolynomialElement(polynomial, parent, "other");

    const tinyxml2::XMLElement* element = parent->FirstChildElement("polynomial");
    ASSERT_NE(element, nullptr);
    std::vector<std::string> texts;
    for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        EXPECT_STREQ(c->Name(), "coefficient");
        texts.emplace_back(c->GetText());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0.10000000000000001", "-2", "1e+20"}));
    const tinyxml2::XMLElement* empty = parent->FirstChildElement("other");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->FirstChild(), nullptr);
}

}  // namespace
