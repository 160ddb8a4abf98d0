/*
 * Checks how an EisDataset is written as an XML element and built again from one. The round-trip
 * tests send a dataset through writeElement and readElement and compare all tables bit for bit in
 * expectSameContent. Other tests pin the exact text the writer makes, or feed hand-written
 * elements to the reader to cover file format versions 1 to 4, malformed input and wave tables too
 * large for their file. The reader takes the version from the context, since it decides the layout
 * of the waves and the name of the potentiostat's polynomial element. Each failure has to give a
 * null dataset together with a reason in that context.
 */
#include "jobs/dataset/ac/eisdataset_xml.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

using namespace EisFixtures;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The element as a file holds it: written, printed and parsed again.
std::string writeElement(const DataSet& dataset) {
    // Elements live in the memory of their tinyxml2 document, so the document has to outlast the
    // serializer's result.
    tinyxml2::XMLDocument document;
    VXml::XmlSerializer serializer{&document, nullptr};
    dataset.acceptSerializer(serializer);
    EXPECT_NE(serializer.element, nullptr);
    // A fatal ASSERT is allowed only in functions returning void, so after the failed EXPECT the
    // helper returns an empty text instead of using the null pointer.
    if (serializer.element == nullptr) return "";
    // The serializer creates the element in the document but leaves it unattached; placing it is
    // up to the caller, as the next line does.
    EXPECT_EQ(serializer.element->Parent(), nullptr);
    document.InsertEndChild(serializer.element);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Holds one outcome or the other: a dataset with an empty reason, or a null dataset with the
// reason for the failure.
struct ReadResult {
    std::shared_ptr<EisDataset> dataset;
    std::string reason;
};

// Version 4 is the default because it is the layout in which the written elements read back. A
// non-null earlierReason puts an error into the context before the reader starts.
ReadResult readElement(const std::string& xml, std::uint64_t version = 4, const char* earlierReason = nullptr) {
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    VXml::DeserializationContext context;
    // The version has to be set before the build call, which reads waves and polynomials according
    // to it.
    context.file_format_version = version;
    if (earlierReason != nullptr) VXml::setContextErrorIfNone(context, earlierReason);
    ReadResult result;
    result.dataset = EisDataset::buildFromXmlElement(document.RootElement(), context);
    if (context.error) {
        // Reading failures share one error code, and the text that tells them apart is the first
        // message parameter. The tests compare that text.
        EXPECT_EQ(context.error->getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
        result.reason = std::get<std::string>(context.error->getMessageParameters().at(0));
    }
    // Ties the two outputs together for all callers: the dataset is null exactly when the context
    // holds an error, also when that error was there before the read.
    EXPECT_EQ(result.dataset == nullptr, context.error.has_value()) << result.reason;
    return result;
}

// The joined text of the n-th csv element of a written element.
std::string csvText(const std::string& xml, int n) {
    // The index n counts from 0 over the csv children in document order. In a written element, 0
    // is therefore the data table, and 1 the wave table of the first sync path.
    tinyxml2::XMLDocument document;
    document.Parse(xml.c_str());
    const tinyxml2::XMLElement* csv = document.RootElement()->FirstChildElement("csv");
    for (int i = 0; i < n && csv != nullptr; ++i) csv = csv->NextSiblingElement("csv");
    std::string text;
    // A missing element gives a marker of its own, so it can't be mistaken for an element with
    // empty text.
    if (csv == nullptr) return "<none>";
    for (const tinyxml2::XMLNode* child = csv->FirstChild(); child != nullptr; child = child->NextSibling()) {
        // A table may be spread over several text or CDATA nodes, and tinyxml2 treats both as
        // text. They are joined without a separator, because a cut can fall inside a value.
        if (child->ToText() != nullptr) text += child->Value();
    }
    return text;
}

// Columns come back carrying the URN of their class (the "column" elements hold no other).
template <class Header>
void giveColumnsUrn(Header& header, const std::string& urn) {
    for (ColumnHeader& c : header.columns) c.urn = urn;
}

// Turns an original header into the one expected after reading. The meta columns come back with an
// empty URN and the others with the URN of their class, which for an impedance is the joined uri.
// The header is taken by value, so the original stays as it was.
LiveDataHeaderEis headerAsRead(LiveDataHeaderEis header) {
    for (ColumnHeader& c : header.columns) c.urn.clear();
    for (auto& p : header.paths) giveColumnsUrn(p, p.uri);
    for (auto& i : header.impedances) giveColumnsUrn(i, i.getUri());
    for (auto& p : header.async_paths) giveColumnsUrn(p, p.uri);
    for (auto& k : header.potentiostats) giveColumnsUrn(k, k.uri);
    return header;
}

void expectSameBits(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
    // A fatal failure leaves only this helper, which is enough to keep the loop below within the
    // shorter vector; the caller goes on with its next table.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t r = 0; r < expected.size(); ++r) {
        // Comparing bits instead of values lets NaN match NaN and tells -0.0 from 0.0, which ==
        // does the other way round in both cases. It also shows up the loss of even the last
        // digit.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(actual[r]), std::bit_cast<std::uint64_t>(expected[r]))
            << what << " row " << r;
    }
}

void expectSameContent(const EisDataset& back, const EisDataset& original) {
    EXPECT_EQ(back.getHeader(), headerAsRead(original.getHeader()));
    EXPECT_EQ(back.getHeader().measurement_type, original.getHeader().measurement_type);
    EXPECT_EQ(back.getHeader().measurement_type_short, original.getHeader().measurement_type_short);
    ASSERT_EQ(back.getRowCount(), original.getRowCount());
    const LiveDataHeaderEis& h = original.getHeader();
    // The loops here run over the original's header, so each column the original declares is
    // looked up by the same indexes in the dataset that was read.
    for (std::size_t j = 0; j < h.columns.size(); ++j) {
        expectSameBits(back.getMetaColumn(j), original.getMetaColumn(j), "meta " + std::to_string(j));
    }
    for (std::size_t p = 0; p < h.paths.size(); ++p) {
        for (std::size_t j = 0; j < h.paths[p].columns.size(); ++j) {
            expectSameBits(back.getPathMetaData(p, j), original.getPathMetaData(p, j), "path " + std::to_string(p));
        }
        // The number of waves is settled before any wave is indexed. Their lengths may differ from
        // row to row and are checked one wave at a time.
        ASSERT_EQ(back.getPathWaves(p).size(), original.getPathWaves(p).size()) << "path " << p;
        for (std::size_t w = 0; w < original.getPathWaves(p).size(); ++w) {
            expectSameBits(back.getPathWaves(p)[w], original.getPathWaves(p)[w], "wave " + std::to_string(w));
        }
    }
    for (std::size_t i = 0; i < h.impedances.size(); ++i) {
        for (std::size_t j = 0; j < h.impedances[i].columns.size(); ++j) {
            expectSameBits(back.getImpedancesMetaData(i, j), original.getImpedancesMetaData(i, j), "impedance");
        }
    }
    for (std::size_t p = 0; p < h.async_paths.size(); ++p) {
        for (std::size_t j = 0; j < h.async_paths[p].columns.size(); ++j) {
            expectSameBits(back.getAsyncPathData(p, j), original.getAsyncPathData(p, j), "async path");
        }
    }
    for (std::size_t k = 0; k < h.potentiostats.size(); ++k) {
        for (std::size_t j = 0; j < h.potentiostats[k].columns.size(); ++j) {
            expectSameBits(back.getPotentiostatsMetaData(k, j), original.getPotentiostatsMetaData(k, j),
                           "potentiostat");
        }
    }
    EXPECT_EQ(back.getJobInfo().job_id, original.getJobInfo().job_id);
}

// The standard measurement with a twist in every place the format could lose something: an empty
// wave between two others, polynomials of three, one and no coefficients, a second async path,
// names and a URN holding ';', and values that need all 17 digits.
Parts richParts() {
    Parts parts = standardParts(3);
    // The next three lines cover a polynomial of several coefficients, one of a single coefficient
    // and an empty one. The empty one has to come back empty and not as the default {0, 1}.
    parts.header.paths[0].polynomial.coefficients = {0.5, 2.0, -1e-7};
    parts.header.paths[1].polynomial.coefficients = {3.0};
    parts.header.potentiostats[0].polynomial.coefficients = {};
    // In the table text ';' separates the cells and is written as ',' in the header lines. Name,
    // unit and URN can survive only because the header is restored from the element's attributes
    // and not from that text.
    parts.header.async_paths.push_back(path("AUX;1:T", "temp;2", {column("dc", "K;x"), column("raw")}));
    // One inner vector per column declared above, each with three values to match the three rows.
    parts.async_paths.push_back({{0.1, 1.0 / 3.0, -0.0}, {NaN, 1e300, -2.5}});
    parts.paths_waves[0][1].clear();  // row 1 has no samples on the voltage path
    parts.paths_waves[1] = {{1.5}, {}, {2.5, 3.5, 4.5}};
    parts.jobInfo.status = JobStatusEnum::FINISHED;
    return parts;
}

TEST(EisDatasetXml, RoundTripKeepsHeaderTablesWavesAndJobInfo) {
    const EisDataset original = richParts().build();
    // Only a dataset whose columns are all as long as its rows can come back unchanged, since
    // shorter columns are filled with NaN when written.
    ASSERT_TRUE(original.hasConsistentShape());
    const ReadResult back = readElement(writeElement(original));
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    expectSameContent(*back.dataset, original);
    EXPECT_EQ(back.dataset->getJobInfo().status, JobStatusEnum::FINISHED);
    // Empty waves stay in their place: the wave after one keeps its index.
    EXPECT_TRUE(back.dataset->getPathWaves(0)[1].empty());
    EXPECT_EQ(back.dataset->getPathWaves(1)[2], (std::vector<double>{2.5, 3.5, 4.5}));
    EXPECT_EQ(back.dataset->getHeader().paths[1].polynomial.coefficients, (std::vector<double>{3.0}));
    EXPECT_TRUE(back.dataset->getHeader().potentiostats[0].polynomial.coefficients.empty());
    // The views are built over the read tables.
    EXPECT_EQ(back.dataset->getImpedanceDataByName("cell1").numerator, "voltage");
    EXPECT_EQ(back.dataset->getPathData("temp;2").getTrack("raw").size(), 3u);
    // A dataset that was never combined has no parts, although the written element still has a
    // section for it.
    EXPECT_TRUE(back.dataset->getIncludedDatasets().empty());
}

TEST(EisDatasetXml, RoundTripRestoresTheParts) {
    // Two measurements of 2 and 3 rows become one dataset of 5 rows. The sections have to keep the
    // split and the job info of each part, while the whole dataset reports the job of its first
    // part, job-0.
    EisDataset combined = standardParts(2, 0.0).build();
    ASSERT_TRUE(combined.append(standardParts(3, 1.0).build(), 1.0));
    const ReadResult back = readElement(writeElement(combined));
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    expectSameContent(*back.dataset, combined);
    ASSERT_EQ(back.dataset->getIncludedDatasets().size(), 2u);
    EXPECT_EQ(back.dataset->getIncludedDatasets()[0].num_rows, 2u);
    EXPECT_EQ(back.dataset->getIncludedDatasets()[1].num_rows, 3u);
    EXPECT_EQ(back.dataset->getIncludedDatasets()[1].jobInfo.job_id, "job-1");
    EXPECT_EQ(back.dataset->getJobInfo().job_id, "job-0");
}

// Datasets the writer accepts although they lack the usual meta columns: read back as written.
struct ShapeCase {
    const char* name;
    // A factory instead of a finished dataset, so that the dataset is built inside the running
    // test and not while the table of cases is set up.
    std::function<EisDataset()> make;
};

// GoogleTest finds this overload by argument type and uses it to name the case in its messages.
// Without it the raw bytes of the struct would be printed.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class EisDatasetXmlUnusualShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(EisDatasetXmlUnusualShape, ReadsBackAsWritten) {
    const EisDataset original = GetParam().make();
    const ReadResult back = readElement(writeElement(original));
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    expectSameContent(*back.dataset, original);
}

Parts metaOnly(std::vector<ColumnHeader> meta, std::size_t rows) {
    Parts parts;
    parts.header.columns = std::move(meta);
    parts.meta.resize(parts.header.columns.size());
    for (std::size_t j = 0; j < parts.meta.size(); ++j) {
        // Each cell gets the value 10·column + row, for example 12 for row 2 of column 1, so that
        // swapped rows or columns show up in the comparison.
        for (std::size_t r = 0; r < rows; ++r) parts.meta[j].push_back(static_cast<double>(10 * j + r));
    }
    return parts;
}

// The cases are the edges of the table format: no columns at all, a single column, a column with
// neither name nor unit whose header lines are blank, two columns where a measurement has more,
// and a header without rows. The last case puts "]]>" into a name and a unit. These three
// characters end a CDATA section wherever they stand, so the text has to be split when written and
// joined again when read.
INSTANTIATE_TEST_SUITE_P(
    Table, EisDatasetXmlUnusualShape,
    testing::Values(ShapeCase{"DefaultConstructed", [] { return EisDataset(); }},
                    ShapeCase{"OneMetaColumn", [] { return metaOnly({column("frequency", "Hz")}, 3).build(); }},
                    ShapeCase{"OneMetaColumnWithoutUnit", [] { return metaOnly({column("")}, 2).build(); }},
                    ShapeCase{"TwoMetaColumns",
                              [] {
                                  return metaOnly({column("frequency"), column("time", "s")}, 2).build();
                              }},
                    ShapeCase{"NoRows", [] { return standardParts(0).build(); }},
                    ShapeCase{"CdataTerminatorInAName",
                              [] {
                                  Parts parts = standardParts(1);
                                  parts.header.columns[1] = column("a]]>b", "]]>");
                                  return parts.build();
                              }}),
    ByRowName{});

TEST(EisDatasetXml, ElementLayout) {
    Parts parts = standardParts(1);
    // Header and tables of the async paths are cleared together, so that they still match. This
    // keeps the expected configuration short.
    parts.header.async_paths.clear();
    parts.async_paths.clear();
    const EisDataset dataset = parts.build();
    tinyxml2::XMLDocument document;
    VXml::XmlSerializer serializer{&document, nullptr};
    dataset.acceptSerializer(serializer);
    tinyxml2::XMLElement* element = serializer.element;
    ASSERT_NE(element, nullptr);
    document.InsertEndChild(element);
    // The second argument asks for compact output without line breaks or indentation, so the
    // element can be compared with one plain string.
    tinyxml2::XMLPrinter printer(nullptr, true);
    element->FirstChildElement("configuration")->Accept(&printer);
    // The impedance is the one class without a polynomial, so its element closes itself. Its URN
    // is made from numerator and denominator, while its configured name goes into an attribute of
    // its own.
    EXPECT_STREQ(printer.CStr(),
                 "<configuration>"
                 "<column-class type=\"path\" urn=\"MAIN:1:U\" name=\"voltage\"><polynomial>"
                 "<coefficient>0</coefficient><coefficient>1</coefficient></polynomial></column-class>"
                 "<column-class type=\"path\" urn=\"MAIN:1:I\" name=\"current\"><polynomial>"
                 "<coefficient>0</coefficient><coefficient>1</coefficient></polynomial></column-class>"
                 "<column-class type=\"impedance\" urn=\"MAIN:1:U/MAIN:1:I\" numerator=\"MAIN:1:U\" "
                 "denominator=\"MAIN:1:I\" impedance_name=\"cell1\"/>"
                 "<column-class type=\"potentiostat\" urn=\"MAIN:1:POT\"><polynomial>"
                 "<coefficient>0</coefficient><coefficient>1</coefficient></polynomial></column-class>"
                 "</configuration>");
    std::vector<std::string> children;
    for (const auto* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        // Adds the type attribute where there is one, so that the two kinds of csv element can be
        // told apart in the list of children.
        children.emplace_back(c->Name() + std::string(c->Attribute("type") ? ":" : "") +
                              (c->Attribute("type") ? c->Attribute("type") : ""));
    }
    // The data table comes first and is followed by one wave table for each of the two sync paths.
    // The reader takes wave tables by position and ignores their URN, so this order matters.
    EXPECT_EQ(children, (std::vector<std::string>{"configuration", "data-structure", "sections", "csv:data", "csv:wave",
                                                  "csv:wave"}));
    // The first csv element is the data table, so its next csv sibling is the wave table of the
    // voltage path.
    const tinyxml2::XMLElement* wave = element->FirstChildElement("csv")->NextSiblingElement("csv");
    EXPECT_STREQ(wave->Attribute("urn"), "MAIN:1:U");
    EXPECT_TRUE(wave->FirstChild()->ToText()->CData());
    std::vector<std::string> urns;
    for (const auto* c = element->FirstChildElement("data-structure")->FirstChildElement("column"); c != nullptr;
         c = c->NextSiblingElement("column")) {
        urns.emplace_back(c->Attribute("urn"));
    }
    // Ten columns in the order of the table: five meta columns with an empty URN, one for each of
    // the two paths, two for the impedance and one for the potentiostat. This URN is what assigns
    // a column to its class when the element is read.
    EXPECT_EQ(urns, (std::vector<std::string>{"", "", "", "", "", "MAIN:1:U", "MAIN:1:I", "MAIN:1:U/MAIN:1:I",
                                              "MAIN:1:U/MAIN:1:I", "MAIN:1:POT"}));
}

TEST(EisDatasetXml, DataTextHasOneLinePerRowInColumnOrder) {
    Parts parts;
    parts.header.columns = {column("frequency", "Hz"), column("periods"), column("time", "s")};
    // Name, unit and URN hold the separator ';' to show that the header lines write ',' for it,
    // which keeps the number of cells in each line right.
    parts.header.paths = {path("P;1", "volt;age", {column("dc", "V"), column("a;b", "u;v")})};
    parts.header.impedances = {impedance("P;1", "Q")};
    // 0.1 and 1e-5 have no exact binary form, so their text shows the 17 significant digits needed
    // to get the same double back. The NaN has to appear as "nan".
    parts.meta = {{1, 2, 3, 4}, {0.1, 0, 0, 0}, {NaN, 0, 0, 0}};
    parts.paths = {{{5, 5, 5, 5}, {6, 6, 6, 6}}};
    parts.paths_waves = {{}};
    parts.impedances = {{{7, 7, 7, 7}, {8, 8, 8, 1e-5}}};
    const std::string xml = writeElement(parts.build());
    // The text starts with a line feed and then has three header lines: names, units and URNs. The
    // meta columns leave their URN cells empty, so the third line begins with ";;;" before the
    // "P,1" of the first path column. After that comes one line per row, the values of all classes
    // side by side.
    EXPECT_EQ(csvText(xml, 0),
              "\nfrequency;periods;time;dc;a,b;|impedance|;phase\n"
              "Hz;;s;V;u,v;Ohm;rad\n"
              ";;;P,1;P,1;P,1/Q;P,1/Q\n"
              "1;0.10000000000000001;nan;5;6;7;8\n"
              "2;0;0;5;6;7;8\n"
              "3;0;0;5;6;7;8\n"
              "4;0;0;5;6;7;1.0000000000000001e-05\n");
    // A path without waves still has its wave element, holding one line feed.
    EXPECT_EQ(csvText(xml, 1), "\n");
}

TEST(EisDatasetXml, EmptyWaveIsALoneSemicolon) {
    Parts parts = standardParts(3);
    // The middle wave has no samples. Its lone ';' marks the row, so that the wave {3} is still
    // read as the wave of row 2 and not of row 1.
    parts.paths_waves[0] = {{1, 2}, {}, {3}};
    const std::string xml = writeElement(parts.build());
    EXPECT_EQ(csvText(xml, 1), "\n1;2\n;\n3\n");
}

TEST(EisDatasetXml, DatasetWithoutColumnsWritesALoneLineFeed) {
    const std::string xml = writeElement(EisDataset());
    // Without columns the three header lines are left out as well. There are no sync paths either,
    // so there is no second csv element and the lookup gives the marker for a missing one.
    EXPECT_EQ(csvText(xml, 0), "\n");
    EXPECT_EQ(csvText(xml, 1), "<none>");
}

TEST(EisDatasetXml, ColumnsShorterThanTheRowsAreFilledWithNan) {
    Parts parts = standardParts(3);
    parts.header.columns = {column("frequency"), column("periods"), column("time")};
    // Cuts the meta tables down to the three columns that the line above left in the header.
    parts.meta.resize(3);
    parts.paths_waves = {{}, {}};  // no waves, so no wave columns are added
    parts.paths[1][0].resize(1);   // current: one value of three
    parts.impedances.clear();      // no table behind the impedance header
    const std::string text = csvText(writeElement(parts.build()), 0);
    // In row 0 current still has its only value, 21000, and just the two impedance columns are
    // nan. In row 2 current is nan as well. Each line keeps its nine cells, so the columns after
    // the gap are not shifted.
    EXPECT_NE(text.find("\n100;3;0;20000;21000;nan;nan;30000;40000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n300;3;2;20002;nan;nan;nan;30002;40002\n"), std::string::npos) << text;
}

TEST(EisDatasetXml, ImpedanceUriJoinsNumeratorAndDenominator) {
    EXPECT_EQ(impedance("A", "B").getUri(), "A/B");
    // The slash is written even when both sides are empty.
    EXPECT_EQ(ImpedanceDataHeader().getUri(), "/");
}

// ---- hand-written elements of every file format version ----

const std::string SECTIONS = R"(<sections><section type="AC" job-type-short="EIS" job-type="Impedance" length="2" )"
                             R"(time-start="0"><job-info><job-id>job-7</job-id></job-info></section></sections>)";

// Three header lines and two rows under a leading line feed. Two columns are called "dc", so only
// the URN tells the path's values (0.5, 0.6) from the potentiostat's (0.7, 0.8).
const std::string DATA_TABLE =
    "<csv type=\"data\"><![CDATA[\nfrequency;periods;time;dc;dc\nHz;;s;V;V\n;;;MAIN:1:U;MAIN:1:POT\n"
    "10;3;0;0.5;0.7\n20;3;1;0.6;0.8\n]]></csv>";

std::string versionedElement(const std::string& pathClassExtra, const std::string& potentiostatPolynomial,
                             const std::string& waveText) {
    // pathClassExtra lands inside the start tag of the path class, so it has to begin with a space
    // when it is not empty. potentiostatPolynomial is the name of an element,
    // "potentiostatic_polynomial" up to version 3 and "polynomial" in version 4. The first column
    // has no urn attribute and the next two an empty one; all three count as meta columns. The
    // wave table carries the URN "ignored", which matches no class, so the reader has to assign it
    // by its position.
    return R"(<dataset type="AC" job-type-short="EIS" job-type="Impedance"><configuration>)"
           R"(<column-class type="path" urn="MAIN:1:U" name="voltage")" +
           pathClassExtra +
           R"(><polynomial><coefficient>0</coefficient><coefficient>2</coefficient></polynomial></column-class>)"
           R"(<column-class type="potentiostat" urn="MAIN:1:POT"><)" +
           potentiostatPolynomial + "><coefficient>1</coefficient><coefficient>4</coefficient></" +
           potentiostatPolynomial +
           "></column-class></configuration><data-structure>"
           R"(<column name="frequency" unit="Hz"/><column urn="" name="periods" type="double" unit=""/>)"
           R"(<column urn="" name="time" unit="s"/><column urn="MAIN:1:U" name="dc" unit="V"/>)"
           R"(<column urn="MAIN:1:POT" name="dc" unit="V"/></data-structure>)" +
           SECTIONS + DATA_TABLE + R"(<csv type="wave" urn="ignored"><![CDATA[)" + waveText + "]]></csv></dataset>";
}

struct VersionCase {
    const char* name;
    std::uint64_t version;
    std::string element;
    std::vector<std::vector<double>> waves;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class EisDatasetXmlVersion : public testing::TestWithParam<VersionCase> {};

// Table, sections and classes are the same for each version. What varies is the wave text, the
// wave size and the name of the potentiostat's polynomial, so all checks except the one on the
// waves have fixed values.
TEST_P(EisDatasetXmlVersion, ReadsItsWavesAndPolynomials) {
    const ReadResult back = readElement(GetParam().element, GetParam().version);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    EXPECT_EQ(back.dataset->getRowCount(), 2u);
    EXPECT_EQ(back.dataset->getFrequencies(), (std::vector<double>{10, 20}));
    EXPECT_EQ(back.dataset->getPathDcValues(0), (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(back.dataset->getPotentiostatsMetaData(0, 0), (std::vector<double>{0.7, 0.8}));
    EXPECT_EQ(back.dataset->getPathWaves(0), GetParam().waves);
    EXPECT_EQ(back.dataset->getHeader().paths[0].polynomial.coefficients, (std::vector<double>{0, 2}));
    EXPECT_EQ(back.dataset->getHeader().potentiostats[0].polynomial.coefficients, (std::vector<double>{1, 4}));
    EXPECT_EQ(back.dataset->getJobInfo().job_id, "job-7");
    EXPECT_EQ(back.dataset->getHeader().measurement_type, "Impedance");
}

std::string fixedTable256() {
    // Builds a fixed-size wave table with two header lines and two rows of 256 samples, where each
    // sample is its row number. A wave size other than 256 would not fit these rows.
    std::string text = "\nheader\nheader\n";
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 256; ++i) text += std::to_string(row) + (i + 1 < 256 ? ";" : "\n");
    }
    return text;
}

// Versions 1 and 2 skip two header lines and read waves of a fixed length taken from wave-size.
// Without the attribute the length is 256, and a negative one counts as 0, which gives an empty
// wave for each row. From version 3 on there are no header lines and each line has its own length.
// The version 3 case therefore reads waves of 3 and 1 samples although its element says wave-size
// 2. Version 4 also marks an empty wave with a lone ';'.
INSTANTIATE_TEST_SUITE_P(
    Table, EisDatasetXmlVersion,
    testing::Values(VersionCase{"Version1FixedWaves",
                                1,
                                versionedElement(R"( wave-size="2")", "potentiostatic_polynomial",
                                                 "\nh\nh\n1;2\n3;4\n"),
                                {{1, 2}, {3, 4}}},
                    VersionCase{"Version2DefaultWaveSize",
                                2,
                                versionedElement("", "potentiostatic_polynomial", fixedTable256()),
                                {std::vector<double>(256, 0.0), std::vector<double>(256, 1.0)}},
                    VersionCase{"Version2NegativeWaveSize",
                                2,
                                versionedElement(R"( wave-size="-3")", "potentiostatic_polynomial", "\nh\nh\n"),
                                {{}, {}}},
                    VersionCase{"Version3VariableWaves",
                                3,
                                versionedElement(R"( wave-size="2")", "potentiostatic_polynomial", "\n1;2;3\n4\n"),
                                {{1, 2, 3}, {4}}},
                    VersionCase{"Version4VariableWaves", 4, versionedElement("", "polynomial", "\n1\n;\n"), {{1}, {}}}),
    ByRowName{});

// ---- failures ----

struct FailureCase {
    const char* name;
    std::string element;
    std::string reason;
    // Cases give a version only when they need another one than 4.
    std::uint64_t version = 4;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class EisDatasetXmlFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(EisDatasetXmlFailure, RecordsItsReason) {
    const ReadResult back = readElement(GetParam().element, GetParam().version);
    EXPECT_EQ(back.dataset, nullptr);
    // The whole text is compared, so a changed wording in the reader has to be changed in the
    // table below too.
    EXPECT_EQ(back.reason, GetParam().reason);
}

// The sound version 4 element with every occurrence of one text replaced.
std::string v4With(const std::string& from, const std::string& to) {
    std::string element = versionedElement("", "polynomial", "\n1\n2\n");
    std::size_t at = element.find(from);
    // A text that is not found would leave the element sound, and the case would then test
    // nothing. This check reports that directly.
    EXPECT_NE(at, std::string::npos) << from;
    // The search goes on behind the inserted text. Some cases replace "<configuration>" by a text
    // that begins with it, and searching again from the old position would never end.
    for (; at != std::string::npos; at = element.find(from, at + to.size())) element.replace(at, from.size(), to);
    return element;
}

// These fragments have to equal the text from versionedElement character for character, since
// v4With removes them by plain search.
const std::string PATH_POLYNOMIAL = "<polynomial><coefficient>0</coefficient><coefficient>2</coefficient></polynomial>";
const std::string POT_POLYNOMIAL = "<polynomial><coefficient>1</coefficient><coefficient>4</coefficient></polynomial>";
const std::string WAVE_CSV = R"(<csv type="wave" urn="ignored"><![CDATA[)"
                             "\n1\n2\n]]></csv>";

// Each case breaks one thing in a sound element. Renaming "configuration>" changes both tags, so
// the XML stays well formed. In RowCountsSumBeyond64Bits the lengths 2 and 18446744073709551615
// add up to 18446744073709551617; a 64-bit sum would wrap to 1, yet the reason has to show the
// true total. In RowsWithoutMetaColumns the first three columns get a URN, so none is declared as
// meta although five are parsed. The two polynomial cases with swapped versions show that each
// version accepts only its own element name.
INSTANTIATE_TEST_SUITE_P(
    Table, EisDatasetXmlFailure,
    testing::Values(
        FailureCase{"NoConfiguration", v4With("configuration>", "setup>"),
                    "AC <dataset> is missing its <configuration> or <data-structure> element"},
        FailureCase{"NoDataStructure", R"(<dataset type="AC"><configuration/></dataset>)",
                    "AC <dataset> is missing its <configuration> or <data-structure> element"},
        FailureCase{"PathWithoutPolynomial", v4With(PATH_POLYNOMIAL, ""),
                    R"(<column-class type="path" urn="MAIN:1:U"> has no valid <polynomial>)"},
        FailureCase{"PathCoefficientNotANumber", v4With("<coefficient>2</coefficient>", "<coefficient>x</coefficient>"),
                    R"(<column-class type="path" urn="MAIN:1:U"> has no valid <polynomial>)"},
        FailureCase{"PathEmptyCoefficient", v4With("<coefficient>2</coefficient>", "<coefficient/>"),
                    R"(<column-class type="path" urn="MAIN:1:U"> has no valid <polynomial>)"},
        FailureCase{"AsyncPathWithoutPolynomial",
                    v4With("<configuration>", R"(<configuration><column-class type="async-path" urn="A;1"/>)"),
                    R"(<column-class type="async_path" urn="A;1"> has no valid <polynomial>)"},
        FailureCase{
            "ImpedanceWithoutDenominator",
            v4With("<configuration>", R"(<configuration><column-class type="impedance" urn="U/I" numerator="U"/>)"),
            R"(<column-class type="impedance" urn="U/I"> is missing its 'numerator' or 'denominator' attribute)"},
        FailureCase{"PotentiostatWithoutPolynomial", v4With(POT_POLYNOMIAL, ""),
                    R"(<column-class type="potentiostat" urn="MAIN:1:POT"> has no valid <polynomial>)"},
        FailureCase{"Version3PolynomialReadAsVersion4", versionedElement("", "potentiostatic_polynomial", "\n1\n2\n"),
                    R"(<column-class type="potentiostat" urn="MAIN:1:POT"> has no valid <polynomial>)"},
        FailureCase{"Version4PolynomialReadAsVersion3", versionedElement("", "polynomial", "\n1\n2\n"),
                    R"(<column-class type="potentiostat" urn="MAIN:1:POT"> has no valid <potentiostatic_polynomial>)",
                    3},
        FailureCase{"NoSections", v4With(SECTIONS, ""), "AC <dataset> is missing its <sections> element"},
        FailureCase{"SectionDefect", v4With(R"(length="2" )", ""),
                    "<section> is missing its required 'length' attribute"},
        FailureCase{"NoDataTable", v4With(R"(<csv type="data">)", R"(<csv type="table">)"),
                    R"(AC <dataset> has no <csv type="data"> element)"},
        FailureCase{"FewerRowsThanSections", v4With(R"(length="2")", R"(length="3")"),
                    "the AC data table does not match the declared 5 columns x 3 rows"},
        FailureCase{"RowCountBeyondTheText", v4With(R"(length="2")", R"(length="18446744073709551615")"),
                    "the AC data table does not match the declared 5 columns x 18446744073709551615 rows"},
        FailureCase{"RowCountsSumBeyond64Bits",
                    v4With(R"(</section>)", R"(</section><section type="AC" job-type-short="EIS" job-type="Impedance" )"
                                            R"(length="18446744073709551615" time-start="0"><job-info/></section>)"),
                    "the AC data table does not match the declared 5 columns x 18446744073709551617 rows"},
        FailureCase{"MalformedValue", v4With("0.5;0.7", "0.5;x"),
                    "the AC data table does not match the declared 5 columns x 2 rows"},
        FailureCase{"EmptyDataText",
                    v4With("<![CDATA[\nfrequency;periods;time;dc;dc\nHz;;s;V;V\n;;;MAIN:1:U;MAIN:1:POT\n"
                           "10;3;0;0.5;0.7\n20;3;1;0.6;0.8\n]]>",
                           ""),
                    "AC <dataset> does not contain the expected meta data columns (frequency, periods, time): found "
                    "3 declared and 0 parsed"},
        FailureCase{"RowsWithoutMetaColumns",
                    v4With(R"(<column name="frequency" unit="Hz"/><column urn="" name="periods" type="double" )"
                           R"(unit=""/><column urn="" name="time" unit="s"/>)",
                           R"(<column urn="X" name="a"/><column urn="X" name="b"/><column urn="X" name="c"/>)"),
                    "AC <dataset> does not contain the expected meta data columns (frequency, periods, time): found "
                    "0 declared and 5 parsed"},
        FailureCase{"WaveTableMissing", v4With(WAVE_CSV, ""),
                    "AC <dataset> declares 1 sync paths but carries 0 wave tables"},
        FailureCase{"WaveTableMalformed", v4With("\n1\n2\n]]>", "\n1;x\n]]>"),
                    "the wave table of sync path 0 is malformed for file format version 4"},
        FailureCase{"LegacyWaveTableTooShort",
                    versionedElement(R"( wave-size="2")", "potentiostatic_polynomial", "\nh\nh\n1;2\n"),
                    "the legacy wave table of sync path 0 does not match 2 rows of 2 samples", 1},
        FailureCase{"MoreWavesThanRows", v4With("\n1\n2\n]]>", "\n1\n2\n3\n]]>"),
                    "sync path 0 carries 3 waves but the dataset has only 2 rows"}),
    ByRowName{});

// ---- legacy wave tables against the size of the file ----

// A version 2 element of `paths` sync paths of one wave size over `rows` rows of one meta column;
// every wave table has its two header lines and a wave of `waveSize` zeros per row.
std::string legacyElement(std::size_t paths, std::size_t rows, std::size_t waveSize) {
    std::string wave = "\nh\nh\n";
    // Waves of size 0 get no line at all, so the table has only its header lines, however many
    // rows the file declares. That is how a small file can ask for a large number of empty waves.
    for (std::size_t row = 0; row < rows && waveSize > 0; ++row) {
        for (std::size_t i = 0; i < waveSize; ++i) wave += i + 1 < waveSize ? "0;" : "0\n";
    }
    std::string classes;
    std::string waves;
    for (std::size_t p = 0; p < paths; ++p) {
        // The classes p0, p1 and so on match no declared column, so the paths have waves but no
        // values in the data table. The empty polynomial is valid and means no coefficients.
        classes += R"(<column-class type="path" urn="p)" + std::to_string(p) + R"(" wave-size=")" +
                   std::to_string(waveSize) + R"("><polynomial/></column-class>)";
        waves += R"(<csv type="wave">)" + wave + "</csv>";
    }
    // Three header lines for one column: its name, its unit and an empty URN line. Each row then
    // adds two characters.
    std::string data = "\nfrequency\nHz\n\n";
    for (std::size_t row = 0; row < rows; ++row) data += "0\n";
    return R"(<dataset type="AC" job-type-short="EIS" job-type="Impedance"><configuration>)" + classes +
           R"(</configuration><data-structure><column urn="" name="frequency" unit="Hz"/></data-structure>)"
           R"(<sections><section type="AC" job-type-short="EIS" job-type="Impedance" length=")" +
           std::to_string(rows) + R"(" time-start="0"><job-info/></section></sections><csv type="data"><![CDATA[)" +
           data + "]]></csv>" + waves + "</dataset>";
}

struct LegacySizeCase {
    const char* name;
    std::size_t paths;
    std::size_t rows;
    std::size_t waveSize;
    // Tells whether the element is read or refused for the size its wave tables declare.
    bool reads;
};

void PrintTo(const LegacySizeCase& c, std::ostream* os) {
    *os << c.name;
}

class EisDatasetXmlLegacySize : public testing::TestWithParam<LegacySizeCase> {};

// Every sync path gets one wave list per row, also when its waves are of size 0 and its table holds
// no line for them: the lists are what the file must be able to pay for.
TEST_P(EisDatasetXmlLegacySize, ReadsOnlyWhatItsTablesCanHold) {
    const LegacySizeCase& c = GetParam();
    const ReadResult back = readElement(legacyElement(c.paths, c.rows, c.waveSize), 2);
    if (!c.reads) {
        EXPECT_EQ(back.dataset, nullptr);
        // Only the beginning of the reason is compared: the number of rows and of sync paths. The
        // rest of its text is left open.
        EXPECT_TRUE(back.reason.starts_with("the legacy wave tables declare " + std::to_string(c.rows) +
                                            " waves on each of " + std::to_string(c.paths) + " sync paths"))
            << back.reason;
        return;
    }
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    EXPECT_EQ(back.dataset->getRowCount(), c.rows);
    for (std::size_t p = 0; p < c.paths; ++p) {
        // The expected waves are zeros of the declared size. For size 0 there still has to be one
        // empty list per row, not an empty list of waves.
        EXPECT_EQ(back.dataset->getPathWaves(p),
                  std::vector<std::vector<double>>(c.rows, std::vector<double>(c.waveSize)))
            << "sync path " << p;
    }
}

// The refused case asks for 64 · 4000 = 256,000 lists without a single sample in the file. One
// path over 20,000 rows is read, because the data table has a line for each of them, and so are 3
// · 1000 lists. With one sample per wave even 64 · 1000 lists are read, as each of them has its
// own line in a wave table. The last case, 100 · 50 waves of 7 samples, shows that many paths
// alone are no reason to refuse.
INSTANTIATE_TEST_SUITE_P(Table, EisDatasetXmlLegacySize,
                         testing::Values(
                             // 14 kB of file; read, it made 256,000 empty wave lists (6 MiB of list objects alone).
                             LegacySizeCase{"EmptyWavesOnManyPathsOverManyRowsAreRefused", 64, 4000, 0, false},
                             LegacySizeCase{"EmptyWavesOnOnePathOverManyRowsRead", 1, 20000, 0, true},
                             LegacySizeCase{"EmptyWavesOnAFewPathsRead", 3, 1000, 0, true},
                             LegacySizeCase{"WavesOfOneValueOnManyPathsRead", 64, 1000, 1, true},
                             LegacySizeCase{"WavesOfSeveralValuesOnManyPathsRead", 100, 50, 7, true}),
                         ByRowName{});

TEST(EisDatasetXml, AnEarlierReasonStaysAndFailsASoundElement) {
    // The element has no defect of its own, so the failure can come only from the error put into
    // the context before. The first reason is kept and no dataset is returned.
    const ReadResult back = readElement(versionedElement("", "polynomial", "\n1\n2\n"), 4, "earlier");
    EXPECT_EQ(back.dataset, nullptr);
    EXPECT_EQ(back.reason, "earlier");
}

TEST(EisDatasetXml, LenientPartsOfTheStructure) {
    // A column without urn is a meta column; an unknown class and a second class of the same URN
    // take nothing; an impedance without a name gets the derived one; a path without a name keeps
    // the empty name.
    const std::string element =
        R"(<dataset type="AC"><configuration>)"
        R"(<column-class type="mystery" urn="U"/>)"
        R"(<column-class type="path" urn="U"><polynomial><coefficient>1</coefficient></polynomial></column-class>)"
        R"(<column-class type="path" urn="U"><polynomial/></column-class>)"
        R"(<column-class type="impedance" urn="U/I" numerator="A:1" denominator="B:2"/>)"
        R"(</configuration><data-structure><column name="f"/><column name="p"/><column name="t"/>)"
        R"(<column urn="U" name="dc"/><column urn="U/I" name="|impedance|"/><column urn="Z" name="extra"/>)"
        R"(</data-structure><sections/><csv type="data">)"
        "\nf;p;t;dc;z;e\n;;;;;\n;;;U;U/I;Z\n</csv>"
        R"(<csv type="wave"/><csv type="wave"/></dataset>)";
    // The second path class takes no columns because the first already owns the URN "U", but it
    // still counts as a sync path. That is why the element has two wave tables, which may both be
    // empty. The column of URN "Z" belongs to no class and is dropped, although the table has a
    // cell for it.
    const ReadResult back = readElement(element);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    const LiveDataHeaderEis& header = back.dataset->getHeader();
    EXPECT_EQ(header.columns.size(), 3u);
    ASSERT_EQ(header.paths.size(), 2u);
    EXPECT_EQ(header.paths[0].name, "");
    EXPECT_EQ(header.paths[0].columns.size(), 1u);
    EXPECT_EQ(header.paths[0].polynomial.coefficients, (std::vector<double>{1}));
    EXPECT_TRUE(header.paths[1].columns.empty());
    EXPECT_TRUE(header.paths[1].polynomial.coefficients.empty());
    ASSERT_EQ(header.impedances.size(), 1u);
    // The derived name turns ':' into '.', so "A:1" and "B:2" give "A.1/B.2".
    EXPECT_EQ(header.impedances[0].impedance_name, "A.1/B.2");
    // The number of rows comes from the sections. An empty sections element means 0 rows and
    // leaves the job info at its defaults, and the table may then consist of header lines only.
    EXPECT_EQ(back.dataset->getRowCount(), 0u);
    EXPECT_EQ(back.dataset->getJobInfo().job_id, "");
}

TEST(EisDatasetXml, DataTextSplitOverSeveralNodesIsJoined) {
    std::string element = versionedElement("", "polynomial", "\n1\n2\n");
    const std::string from = "10;3;0;0.5;0.7\n20;3;1;0.6;0.8\n]]>";
    // The cut falls inside the number 20: "2" ends one CDATA node and "0;3;1" begins the next. A
    // reader that put a separator between the nodes, or took only the first one, would not get the
    // frequency 20.
    element.replace(element.find(from), from.size(), "10;3;0;0.5;0.7\n2]]><![CDATA[0;3;1;0.6;0.8\n]]>");
    const ReadResult back = readElement(element);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    EXPECT_EQ(back.dataset->getFrequencies(), (std::vector<double>{10, 20}));
}

// Header lines of three cells under five declared columns: the meta columns read, the path and
// potentiostat columns stay 0. The text is as long as a hundred real rows of three cells, so a size
// guard that counted the declared columns would refuse it.
TEST(EisDatasetXml, HundredRowsWhoseHeaderLinesHaveFewerCellsLeaveTheOtherColumnsZero) {
    constexpr std::size_t ROWS = 100;
    // The header lines have three cells, although the data structure declares five columns. Each
    // row below has three cells too, so the table is consistent in itself.
    std::string table = "<csv type=\"data\"><![CDATA[\nfrequency;periods;time\nHz;;s\n;;\n";
    std::vector<double> frequencies;
    std::vector<double> times;
    for (std::size_t r = 0; r < ROWS; ++r) {
        // The expected values are collected in the same loop that writes the text: row 0 has
        // frequency 10 and time 0, row 99 has 1000 and 99.
        frequencies.push_back(static_cast<double>(r + 1) * 10);
        times.push_back(static_cast<double>(r));
        table += std::to_string((r + 1) * 10) + ";3;" + std::to_string(r) + "\n";
    }
    table += "]]></csv>";
    std::string element = versionedElement("", "polynomial", "\n1\n2\n");
    element.replace(element.find(DATA_TABLE), DATA_TABLE.size(), table);
    // The text replaced is 10 characters long. The section has to declare the same number of rows
    // as the new table, or the table would be refused.
    element.replace(element.find(R"(length="2")"), 10, R"(length="100")");
    const ReadResult back = readElement(element);
    ASSERT_NE(back.dataset, nullptr) << back.reason;
    EXPECT_EQ(back.dataset->getRowCount(), ROWS);
    EXPECT_EQ(back.dataset->getFrequencies(), frequencies);
    EXPECT_EQ(back.dataset->getPeriods(), std::vector<double>(ROWS, 3.0));
    EXPECT_EQ(back.dataset->getTimes(), times);
    EXPECT_EQ(back.dataset->getPathDcValues(0), std::vector<double>(ROWS, 0.0));
    EXPECT_EQ(back.dataset->getPotentiostatsMetaData(0, 0), std::vector<double>(ROWS, 0.0));
    // The wave table still holds two waves for a hundred rows. Fewer waves than rows are accepted
    // and not filled up; only more waves than rows are an error.
    EXPECT_EQ(back.dataset->getPathWaves(0), (std::vector<std::vector<double>>{{1}, {2}}));
}

struct PolynomialCase {
    const char* name;
    std::string element;
    bool found;
    // The coefficients expected in either outcome; when nothing valid is found they are the
    // default {0, 1}.
    std::vector<double> coefficients;
};

void PrintTo(const PolynomialCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadPolynomialChildElement : public testing::TestWithParam<PolynomialCase> {};

TEST_P(ReadPolynomialChildElement, ReadsTheCoefficients) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(GetParam().element.c_str()), tinyxml2::XML_SUCCESS);
    // The flag starts as the opposite of the expected value, so the function has to set it both
    // when it finds a polynomial and when it does not.
    bool found = !GetParam().found;
    const UserPolynomial polynomial = readPolynomialChildElement(document.RootElement(), "polynomial", found);
    EXPECT_EQ(found, GetParam().found);
    EXPECT_EQ(polynomial.coefficients, GetParam().coefficients);
}

// An element without coefficients counts as found and gives an empty list, while a missing one
// gives the default {0, 1}. A coefficient is read from its leading number, so " 2.5xyz" gives 2.5,
// but "abc" has none. One such coefficient discards the whole polynomial, including the 1 read
// before it. Of two polynomial elements the first is taken, even though the second is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPolynomialChildElement,
    testing::Values(
        PolynomialCase{"Missing", "<c/>", false, {0.0, 1.0}},
        PolynomialCase{"OtherName", "<c><potentiostatic_polynomial/></c>", false, {0.0, 1.0}},
        PolynomialCase{"Empty", "<c><polynomial/></c>", true, {}},
        PolynomialCase{"OneCoefficient", "<c><polynomial><coefficient>7</coefficient></polynomial></c>", true, {7}},
        PolynomialCase{"LeadingBlanksAndTrailingText",
                       "<c><polynomial><coefficient> 2.5xyz</coefficient><coefficient>-1e-3</coefficient>"
                       "</polynomial></c>",
                       true,
                       {2.5, -1e-3}},
        PolynomialCase{"NotANumber",
                       "<c><polynomial><coefficient>1</coefficient><coefficient>abc</coefficient></polynomial></c>",
                       false,
                       {0.0, 1.0}},
        PolynomialCase{"FirstOfTwo",
                       "<c><polynomial><coefficient>1</coefficient><coefficient>2</coefficient></polynomial>"
                       "<polynomial/></c>",
                       true,
                       {1, 2}}),
    ByRowName{});

}  // namespace
