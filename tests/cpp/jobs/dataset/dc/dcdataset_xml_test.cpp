/*
 * Checks both directions between a DC dataset and its XML element. Round-trip tests write a
 * dataset, print the document, parse it again and compare, so escaping and CDATA splitting take
 * part. Read tests assemble elements from string helpers and expect either exact tracks or an
 * exact reason for refusal. The element states its shape twice, as declared columns and section
 * lengths on one side and as a text table on the other, and many cases probe what happens when the
 * two disagree.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/dataset/dc/dcdataset.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

using Tracks = DcDataset::Tracks;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Sets a job id and the FINISHED status so that a round trip can show both surviving the trip
// through the job information.
DcDataset makeDataset(std::vector<ColumnHeader> columns, Tracks tracks, std::string jobId = "job-1",
                      std::string type = "Ramp", std::string typeShort = "R") {
    JobInfo info;
    info.job_id = std::move(jobId);
    info.status = JobStatusEnum::FINISHED;
    return DcDataset(LiveDataHeader(std::move(type), std::move(typeShort), std::move(columns)), std::move(tracks),
                     std::move(info));
}

// The element as a file holds it: written, printed and parsed again.
std::string writeElement(const DataSet& dataset) {
    tinyxml2::XMLDocument document;
    VXml::XmlSerializer serializer{&document, nullptr};
    dataset.acceptSerializer(serializer);
    EXPECT_NE(serializer.element, nullptr);
    // The serializer hands back an element that is not yet linked anywhere. The next step links
    // it, since printing walks the document's tree and would otherwise miss it.
    EXPECT_EQ(serializer.element->Parent(), nullptr);
    document.InsertEndChild(serializer.element);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // The printer owns the buffer behind CStr, so the text has to be copied into the returned
    // string before the printer goes away.
    return printer.CStr();
}

// Outcome of a read: a dataset with an empty reason, or a null dataset with the reason filled in.
struct ReadResult {
    std::shared_ptr<DcDataset> dataset;
    std::string reason;
};

ReadResult readElement(const std::string& xml) {
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    VXml::DeserializationContext context;
    ReadResult result;
    // The parsed document is destroyed when this helper returns, so the tests see what the dataset
    // holds by itself, without the XML behind it.
    result.dataset = DcDataset::buildFromXmlElement(document.RootElement(), context);
    if (context.error) {
        EXPECT_EQ(context.error->getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
        // The reason is the error's first message parameter. If there is none, at() throws, and if
        // it is not a string, std::get throws, so either one fails the test.
        result.reason = std::get<std::string>(context.error->getMessageParameters().at(0));
    }
    // Ties the two outcomes together: a null dataset without an error fails here, and so does an
    // error that comes with a dataset.
    EXPECT_EQ(result.dataset == nullptr, context.error.has_value()) << result.reason;
    return result;
}

// Joins the content of all text nodes below the csv element, because one table may be spread over
// several CDATA nodes. An element without children yields an empty string.
std::string csvText(const std::string& xml) {
    tinyxml2::XMLDocument document;
    document.Parse(xml.c_str());
    std::string text;
    const tinyxml2::XMLElement* csv = document.RootElement()->FirstChildElement("csv");
    for (const tinyxml2::XMLNode* child = csv->FirstChild(); child != nullptr; child = child->NextSibling()) {
        // ToText is null for comments and elements, which are skipped.
        if (child->ToText() != nullptr) text += child->Value();
    }
    return text;
}

// Compares bit patterns because == treats 0.0 and -0.0 as equal and would hide a lost sign. NaN is
// checked by kind alone, since the text "nan" carries no payload bits.
void expectSameBits(const Tracks& actual, const Tracks& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t t = 0; t < expected.size(); ++t) {
        ASSERT_EQ(actual[t].size(), expected[t].size()) << "track " << t;
        for (std::size_t r = 0; r < expected[t].size(); ++r) {
            if (std::isnan(expected[t][r])) {
                EXPECT_TRUE(std::isnan(actual[t][r])) << "track " << t << " row " << r;
            } else {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(actual[t][r]), std::bit_cast<std::uint64_t>(expected[t][r]))
                    << "track " << t << " row " << r;
            }
        }
    }
}

// The ';' in a name and a unit is also the cell separator of the table, and the first column has
// an empty urn.
const std::vector<ColumnHeader> COLUMNS{{"time", "s", ""}, {"volt;age", "V;olt", "MAIN:1:POT"}, {"current", "A", "X"}};
// Values that a careless conversion would damage: fractions with no exact binary form, the
// smallest and largest magnitudes, both infinities, NaN and negative zero. Seventeen significant
// digits are enough to bring a finite double back bit for bit.
const Tracks VALUES{{0.0, 0.1, 1e-300, 123456789.123456789},
                    {NaN, INF, -INF, -0.0},
                    {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), 1.0 / 3.0, -2.5}};

TEST(DcDatasetXml, RoundTripKeepsHeaderColumnsAndEveryValue) {
    const DcDataset original = makeDataset(COLUMNS, VALUES);
    const ReadResult back = readElement(writeElement(original));
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    // The header still has "volt;age" with its semicolon, so names are restored from the column
    // attributes and not from the table's header lines.
    EXPECT_EQ(back.dataset->getHeader(), original.getHeader());
    expectSameBits(back.dataset->getTracks(), VALUES);
    EXPECT_EQ(back.dataset->getJobInfo().job_id, "job-1");
    EXPECT_EQ(back.dataset->getJobInfo().status, JobStatusEnum::FINISHED);
    // Never combined: one section, and no included datasets after reading.
    EXPECT_TRUE(back.dataset->getIncludedDatasets().empty());
}

TEST(DcDatasetXml, RoundTripKeepsTheParts) {
    DcDataset combined = makeDataset(COLUMNS, VALUES, "job-1");
    // The second part has a time column only, so the other two columns receive NaN for its two
    // rows, and its differing type texts turn the header into the combined ones.
    combined.append(makeDataset({COLUMNS[0]}, {{5, 6}}, "job-2", "Cyclic Voltammetry", "CV"), 1);
    const ReadResult back = readElement(writeElement(combined));
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    // Bitwise comparison is needed here too, as plain == on the tracks would fail on the NaN
    // padding.
    expectSameBits(back.dataset->getTracks(), combined.getTracks());
    EXPECT_EQ(back.dataset->getHeader(), combined.getHeader());
    ASSERT_EQ(back.dataset->getIncludedDatasets().size(), 2u);
    EXPECT_EQ(back.dataset->getIncludedDatasets()[0].jobInfo.job_id, "job-1");
    EXPECT_EQ(back.dataset->getIncludedDatasets()[1].jobInfo.job_id, "job-2");
    // The section keeps the part's own "CV" although the header above it now has the combined
    // text.
    EXPECT_EQ(back.dataset->getIncludedDatasets()[1].job_type_short, "CV");
    // The dataset's own job information is that of the first part.
    EXPECT_EQ(back.dataset->getJobInfo().job_id, "job-1");
}

TEST(DcDatasetXml, ElementLayout) {
    const DcDataset dataset = makeDataset({{"t;x", "s", "u;1"}, {"U", "m;V", ""}}, {{0, 0.5}, {NaN, -INF}});
    tinyxml2::XMLDocument document;
    VXml::XmlSerializer serializer{&document, nullptr};
    // Looks at the element as the serializer builds it, without printing and parsing. That lets
    // the order of attributes and children be checked as well as their values.
    dataset.acceptSerializer(serializer);
    const tinyxml2::XMLElement* element = serializer.element;
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Name(), "dataset");
    std::vector<std::string> attributes;
    for (const auto* a = element->FirstAttribute(); a != nullptr; a = a->Next()) attributes.emplace_back(a->Name());
    EXPECT_EQ(attributes, (std::vector<std::string>{"type", "job-type-short", "job-type"}));
    EXPECT_STREQ(element->Attribute("type"), "DC");
    EXPECT_STREQ(element->Attribute("job-type-short"), "R");
    EXPECT_STREQ(element->Attribute("job-type"), "Ramp");

    std::vector<std::string> children;
    for (const auto* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        children.emplace_back(c->Name());
    }
    EXPECT_EQ(children, (std::vector<std::string>{"data-structure", "sections", "csv"}));

    const tinyxml2::XMLElement* column = element->FirstChildElement("data-structure")->FirstChildElement("column");
    // The vector is used again for the column's attributes, so the names of the dataset element
    // must go first.
    attributes.clear();
    for (const auto* a = column->FirstAttribute(); a != nullptr; a = a->Next()) attributes.emplace_back(a->Name());
    EXPECT_EQ(attributes, (std::vector<std::string>{"name", "type", "unit", "urn"}));
    EXPECT_STREQ(column->Attribute("name"), "t;x");  // unchanged in the attribute
    EXPECT_STREQ(column->Attribute("type"), "double");
    EXPECT_STREQ(column->Attribute("urn"), "u;1");

    const tinyxml2::XMLElement* csv = element->FirstChildElement("csv");
    EXPECT_STREQ(csv->Attribute("type"), "data");
    ASSERT_NE(csv->FirstChild(), nullptr);
    ASSERT_NE(csv->FirstChild()->ToText(), nullptr);
    EXPECT_TRUE(csv->FirstChild()->ToText()->CData());
    // A table without "]]>" is expected as a single CDATA node with no siblings.
    EXPECT_EQ(csv->FirstChild()->NextSibling(), nullptr);
    // Names, units and urns with ',' for ';'; "%.17g" values; NaN as "nan".
    EXPECT_STREQ(csv->FirstChild()->Value(), "\nt,x;U\ns;m,V\nu,1;\n0;nan\n0.5;-inf\n");
    // Here the element was never linked into the document, so the test deletes it itself.
    document.DeleteNode(serializer.element);
}

TEST(DcDatasetXml, WithoutRowsOnlyTheHeaderLinesAreWritten) {
    const DcDataset dataset = makeDataset({{"time", "s", "T"}}, {{}});
    const std::string xml = writeElement(dataset);
    // A leading line break, then one line each for names, units and urns; no value lines follow.
    EXPECT_EQ(csvText(xml), "\ntime\ns\nT\n");
    const ReadResult back = readElement(xml);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    // One empty track, not zero tracks: the column survives without rows.
    EXPECT_EQ(back.dataset->getTracks(), (Tracks{{}}));
}

TEST(DcDatasetXml, WithoutColumnsTheCsvIsEmptyAndNotReadable) {
    const std::string xml = writeElement(DcDataset());
    EXPECT_EQ(csvText(xml), "");
    // The reason names the missing column, not the empty table, so the columns are checked before
    // the csv text.
    EXPECT_EQ(readElement(xml).reason, "DC <dataset> declares no <column> in its <data-structure>");
}

TEST(DcDatasetXml, RaggedDatasetWritesNanInTheMissingCells) {
    DcDataset dataset = makeDataset({{"t", "s", ""}, {"U", "V", ""}, {"I", "A", ""}}, {{}, {}, {}});
    dataset.appendDataRow({0, 1, 2});
    // Rows of three, two and one values leave tracks of length 3, 2 and 1. The writer goes by the
    // length of the first track and fills the gaps.
    dataset.appendDataRow({1, 3});
    dataset.appendDataRow({2});
    const std::string xml = writeElement(dataset);
    EXPECT_EQ(csvText(xml), "\nt;U;I\ns;V;A\n;;\n0;1;2\n1;3;nan\n2;nan;nan\n");
    const ReadResult back = readElement(xml);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    // What comes back is rectangular: the cells that were missing are now stored NaN values, so
    // the original raggedness is not restored.
    expectSameBits(back.dataset->getTracks(), Tracks{{0, 1, 2}, {1, 3, NaN}, {2, NaN, NaN}});
}

TEST(DcDatasetXml, OneColumnWithEmptyTextsReadsBack) {
    // Its header lines are blank; they must still count as header lines, not be skipped.
    for (const ColumnHeader& column :
         {ColumnHeader{"", "", ""}, ColumnHeader{"t", "", ""}, ColumnHeader{"", "s", "T"}}) {
        // A single column writes no separator, so an empty text becomes a blank line. If blank
        // lines were skipped, 1, 2 and 3 would be taken for the three header lines and no values
        // would remain.
        const DcDataset dataset = makeDataset({column}, {{1, 2, 3}});
        const ReadResult back = readElement(writeElement(dataset));
        ASSERT_NE(back.dataset, nullptr) << back.reason;
        EXPECT_EQ(back.dataset->getHeader(), dataset.getHeader());
        EXPECT_EQ(back.dataset->getTracks(), dataset.getTracks());
    }
}

TEST(DcDatasetXml, CdataTerminatorInAUnitIsSplitAndReadsBack) {
    // The sequence "]]>" ends a CDATA section, so a table containing it cannot be stored in one
    // piece. The urn consists of nothing else, which puts the split right at the edges of a cell.
    const DcDataset dataset = makeDataset({{"t", "a]]>b", "]]>"}}, {{1, 2}});
    const std::string xml = writeElement(dataset);
    const ReadResult back = readElement(xml);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    EXPECT_EQ(back.dataset->getHeader(), dataset.getHeader());
    EXPECT_EQ(back.dataset->getTracks(), dataset.getTracks());
    EXPECT_EQ(csvText(xml), "\nt\na]]>b\n]]>\n1\n2\n");
}

TEST(DcDatasetXml, CommaDecimalLocaleChangesNothing) {
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale as it was, so skipping needs no restore.
    if (std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    DcDataset dataset = makeDataset({{"t", "s", ""}}, {{0.5, 1.25}});
    const std::string xml = writeElement(dataset);
    // Reading happens under the comma locale as well, so both directions are covered.
    const ReadResult back = readElement(xml);
    // Restored before the checks below, since a fatal one would return early and leave the comma
    // locale to later tests.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(csvText(xml), "\nt\ns\n\n0.5\n1.25\n");
    // The section's start time is a number in an attribute, formatted apart from the table, and
    // needs the point as well.
    EXPECT_NE(xml.find("time-start=\"0.5\""), std::string::npos) << xml;
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    EXPECT_EQ(back.dataset->getTracks(), dataset.getTracks());
}

// ---- reading hand-written elements ----

const std::string JOB_INFO = "<job-info><job-id>job-5</job-id></job-info>";

// The length is inserted as text, so a case can declare any number of rows whatever its table
// really holds.
std::string sectionOf(const std::string& length) {
    return R"(<section type="DC" job-type-short="R" job-type="Ramp" length=")" + length + R"(" time-start="0">)" +
           JOB_INFO + "</section>";
}

// By default only the type attribute is set; tests that need the job type texts pass their own
// attribute list.
std::string element(const std::string& inside, const std::string& attributes = R"(type="DC")") {
    return "<dataset " + attributes + ">" + inside + "</dataset>";
}

// The second column has no type attribute, and the first has an empty urn, which matches the ";P"
// line of the table head.
const std::string TWO_COLUMNS =
    R"(<data-structure><column name="t" type="double" unit="s" urn=""/><column name="U" unit="V" urn="P"/></data-structure>)";

// Puts the text into one CDATA section, so it must not contain "]]>". The case with split chunks
// writes its csv element by hand for that reason.
std::string csv(const std::string& text) {
    return R"(<csv type="data"><![CDATA[)" + text + "]]></csv>";
}

struct ReadCase {
    const char* name;
    std::string xml;
    // Empty means that the read must succeed and the tracks are compared; otherwise the tracks are
    // not looked at.
    std::string reason;
    Tracks tracks;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class DcDatasetXmlRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DcDatasetXmlRead, TracksOrReason) {
    const ReadCase& c = GetParam();
    const ReadResult read = readElement(c.xml);
    EXPECT_EQ(read.reason, c.reason);
    if (c.reason.empty()) {
        // Fatal, because the next line dereferences the dataset.
        ASSERT_NE(read.dataset, nullptr);
        EXPECT_EQ(read.dataset->getTracks(), c.tracks);
    }
}

// Header lines for the two declared columns: names, units, urns. The third starts with the
// separator because the urn of t is empty.
const std::string HEAD = "\nt;U\ns;V\n;P\n";

// `count` columns over a table whose header lines have one cell, and 100 rows of one value: the
// other columns would be zero-filled.
std::string columnsBesideOneCell(std::size_t count) {
    std::string structure = "<data-structure>";
    // Columns without any attributes are accepted, so the structure grows by a few characters per
    // column while each adds 100 values to the result.
    for (std::size_t c = 0; c < count; ++c) structure += "<column/>";
    std::string text = "\nt\ns\nP\n";
    for (int r = 0; r < 100; ++r) text += "0\n";
    return element(structure + "</data-structure><sections>" + sectionOf("100") + "</sections>" + csv(text));
}

// The section lengths add up to the number of rows to read: surplus lines are ignored, missing
// ones are refused. The value "1,5" is refused because a comma is no decimal point here. In the
// wrapping case 18446744073709551615 + 2 exceeds 64 bits; a wrapped sum would be 1, which the
// single row "0;1" would satisfy, so the reason must show the full 18446744073709551617.
INSTANTIATE_TEST_SUITE_P(
    Table, DcDatasetXmlRead,
    testing::Values(
        ReadCase{"Plain",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("2") + "</sections>" + csv(HEAD + "0;1\n1;2\n")), "",
                 Tracks{{0, 1}, {1, 2}}},
        ReadCase{"RowsOfAllSectionsAdd",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("1") + sectionOf("2") + "</sections>" +
                         csv(HEAD + "0;1\n1;2\n2;3")),
                 "", Tracks{{0, 1, 2}, {1, 2, 3}}},
        ReadCase{"ExtraRowsIgnored",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("1") + "</sections>" + csv(HEAD + "0;1\n1;2\n")), "",
                 Tracks{{0}, {1}}},
        ReadCase{"SplitChunksReadAsOne",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("2") + "</sections>" + R"(<csv type="data"><![CDATA[)" +
                         HEAD + "0;1\n]]><!--c--><![CDATA[1;]]>2\n</csv>"),
                 "", Tracks{{0, 1}, {1, 2}}},
        ReadCase{"FewerHeaderFieldsLeaveZeros",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("2") + "</sections>" + csv("\nt\ns\nP\n4\n5\n")), "",
                 Tracks{{4, 5}, {0, 0}}},
        ReadCase{"NoSectionMeansNoRows", element(TWO_COLUMNS + "<sections/>" + csv(HEAD)), "", Tracks{{}, {}}},
        ReadCase{"MissingDataStructure",
                 element("<sections/>" + csv(HEAD)),
                 "DC <dataset> is missing its <data-structure> element",
                 {}},
        ReadCase{"NoColumn",
                 element("<data-structure/><sections/>" + csv(HEAD)),
                 "DC <dataset> declares no <column> in its <data-structure>",
                 {}},
        ReadCase{
            "MissingSections", element(TWO_COLUMNS + csv(HEAD)), "DC <dataset> is missing its <sections> element", {}},
        ReadCase{"MalformedSection",
                 element(TWO_COLUMNS + R"(<sections><section type="DC"/></sections>)" + csv(HEAD)),
                 "<section> is missing its required 'job-type-short' attribute",
                 {}},
        ReadCase{"MissingCsv", element(TWO_COLUMNS + "<sections/>"), "DC <dataset> is missing its <csv> element", {}},
        ReadCase{"EmptyCsv",
                 element(TWO_COLUMNS + "<sections/><csv type=\"data\"/>"),
                 "the <csv> element of the DC dataset is empty",
                 {}},
        ReadCase{"FewerRowsThanDeclared",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("3") + "</sections>" + csv(HEAD + "0;1\n1;2\n")),
                 "the DC data table does not match the declared 2 columns x 3 rows",
                 {}},
        ReadCase{
            "MoreHeaderFieldsThanColumns",
            element(TWO_COLUMNS + "<sections>" + sectionOf("1") + "</sections>" + csv("\na;b;c\na;b;c\na;b;c\n1;2;3")),
            "the DC data table does not match the declared 2 columns x 1 rows",
            {}},
        ReadCase{"MalformedValue",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("1") + "</sections>" + csv(HEAD + "0;1,5\n")),
                 "the DC data table does not match the declared 2 columns x 1 rows",
                 {}},
        // A length the text cannot hold is refused before anything is allocated.
        ReadCase{"HugeLengthRefusedBeforeAllocating",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("1000000000000") + "</sections>" + csv(HEAD + "0;1\n")),
                 "the DC data table does not match the declared 2 columns x 1000000000000 rows",
                 {}},
        // 100 rows of 40 columns stay within a few thousand values; of 2000 they would be 200000
        // zeros from a text of a few hundred bytes.
        ReadCase{"ZeroFilledColumnsWithinTheAllowance", columnsBesideOneCell(40), "",
                 Tracks(40, std::vector<double>(100, 0.0))},
        ReadCase{"ZeroFilledColumnsFarBeyondTheTextAreRefused",
                 columnsBesideOneCell(2000),
                 "the DC data table does not match the declared 2000 columns x 100 rows",
                 {}},
        ReadCase{"LengthsThatWouldWrapAreRefused",
                 element(TWO_COLUMNS + "<sections>" + sectionOf("18446744073709551615") + sectionOf("2") +
                         "</sections>" + csv(HEAD + "0;1\n")),
                 "the DC data table does not match the declared 2 columns x 18446744073709551617 rows",
                 {}}),
    ByRowName{});

// Header lines with fewer cells than the declared columns fill only those columns; the others
// stay 0. The table is as long as a real one, so the size guard must count the cells the text has,
// not the columns declared.
struct FewerCellsCase {
    const char* name;
    // Cells per line of the table, from 1 to 4; the expected tracks are indexed by it and there
    // are four of them.
    std::size_t cells;
};

void PrintTo(const FewerCellsCase& c, std::ostream* os) {
    *os << c.name;
}

class DcDatasetXmlFewerCells : public testing::TestWithParam<FewerCellsCase> {};

TEST_P(DcDatasetXmlFewerCells, HundredRowsReadIntoTheFirstColumns) {
    constexpr std::size_t ROWS = 100;
    const std::string columns = R"(<data-structure><column name="a" unit="s" urn="P"/><column name="b" urn="Q"/>)"
                                R"(<column name="c" urn="R"/><column name="d" urn="S"/></data-structure>)";
    const std::size_t cells = GetParam().cells;
    std::string text = "\n";
    for (const char* line : {"n", "u", "urn"}) {
        // Builds one header line per pass, with a separator after each cell but the last, for
        // example "n;n;n" for three cells.
        for (std::size_t c = 0; c < cells; ++c) text += std::string(line) + (c + 1 < cells ? ";" : "\n");
    }
    // All four tracks start as zeros, and the loop below overwrites the first ones, so the
    // untouched tracks are the expected zero fill.
    Tracks expected(4, std::vector<double>(ROWS, 0.0));
    for (std::size_t r = 0; r < ROWS; ++r) {
        for (std::size_t c = 0; c < cells; ++c) {
            // A different number for each cell, for instance 72 in row 7 of column 2, so swapped
            // rows or columns cannot go unnoticed.
            expected[c][r] = static_cast<double>(r * 10 + c);
            text += std::to_string(r * 10 + c) + (c + 1 < cells ? ";" : "\n");
        }
    }
    const ReadResult read =
        readElement(element(columns + "<sections>" + sectionOf(std::to_string(ROWS)) + "</sections>" + csv(text)));
    ASSERT_NE(read.dataset, nullptr) << read.reason;
    EXPECT_EQ(read.dataset->getTracks(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DcDatasetXmlFewerCells,
                         testing::Values(FewerCellsCase{"OneCellOfFour", 1}, FewerCellsCase{"ThreeCellsOfFour", 3}),
                         ByRowName{});

TEST(DcDatasetXml, UrnWithSemicolonsWritesATableItsReaderTakes) {
    constexpr std::size_t ROWS = 100;
    Tracks tracks(2, std::vector<double>(ROWS));
    for (std::size_t r = 0; r < ROWS; ++r) {
        // Eighths are exact in binary, so plain equality is enough after the round trip.
        tracks[0][r] = static_cast<double>(r) / 8;
        tracks[1][r] = -static_cast<double>(r);
    }
    // Left as they are, the two urns would split into five cells on a line meant for two columns,
    // and a table with more header cells than columns is refused. The writer puts commas in their
    // place.
    const std::vector<ColumnHeader> columns{{"time", "s", "MAIN;1;T"}, {"voltage", "V", "MAIN:1;POT"}};
    const std::string xml = writeElement(makeDataset(columns, tracks));
    const ReadResult read = readElement(xml);
    ASSERT_NE(read.dataset, nullptr) << read.reason;
    EXPECT_EQ(read.dataset->getTracks(), tracks);
    // The semicolons are back because the urns are read from the attributes.
    EXPECT_EQ(read.dataset->getHeader().columns, columns);
}

TEST(DcDatasetXmlRead, TakesNamesFromAttributesAndJobInfoFromTheFirstSection) {
    // The name has a semicolon in the attribute and a comma in the table, which tells the two
    // sources apart. The two blank lines are the header lines for the missing unit and urn, and 7
    // is the only value.
    const ReadResult read = readElement(element(R"(<data-structure><column name="a;b"/></data-structure><sections>)" +
                                                    sectionOf("1") + "</sections>" + csv("\na,b\n\n\n7\n"),
                                                R"(type="DC" job-type="Long" job-type-short="S")"));
    ASSERT_NE(read.dataset, nullptr) << read.reason;
    EXPECT_EQ(read.dataset->getHeader(), LiveDataHeader("Long", "S", {ColumnHeader{"a;b", "", ""}}));
    EXPECT_EQ(read.dataset->getJobInfo().job_id, "job-5");
    EXPECT_EQ(read.dataset->getTracks(), (Tracks{{7}}));
}

TEST(DcDatasetXmlRead, MissingTypeTextsAreEmpty) {
    // The element has no attributes at all, not even its type, and is still read. With no section
    // there is no job information to take, so the job id stays empty.
    const ReadResult read = readElement(element(TWO_COLUMNS + "<sections/>" + csv(HEAD), ""));
    ASSERT_NE(read.dataset, nullptr) << read.reason;
    EXPECT_EQ(read.dataset->getHeader().measurement_type, "");
    EXPECT_EQ(read.dataset->getHeader().measurement_type_short, "");
    EXPECT_EQ(read.dataset->getJobInfo().job_id, "");
}

}  // namespace
