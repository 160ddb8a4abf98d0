/*
 * Feeds XML texts and files to the importer and checks the objects, information blocks and errors
 * that come back. Round trips start from an object, go through the exporter and compare the result
 * with the start, by its printed text and for DC tracks by its bits. Older layouts and broken
 * inputs are put together from string builders: fileInfo and standalone wrap what dcElement or
 * eisElement gives, and replaced alters single places in it. Tests that need the disk work in a
 * folder of their own, set up and removed by TempDir.
 */
#include "files/measurement/vxml_importer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <boost/json/value_to.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>

#include "files/measurement/measurement.hpp"
#include "hardware/hardware_info_json.hpp"
#include "support/files/file_trouble.hpp"
#include "support/files/sample_datasets.hpp"
#include "support/hardware/hardware_info_samples.hpp"
#include "support/naming/case_name.hpp"
#include "xml/hardware_info_xml.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

namespace fs = std::filesystem;

// Gives the first message parameter when it is a text, and an empty string when there is none or
// it is a number. It never throws, so it can be used in the failure output of any assertion.
std::string reasonOf(const ErrorObject& error) {
    const auto& parameters = error.getMessageParameters();
    if (parameters.empty()) return "";
    const auto* text = std::get_if<std::string>(&parameters.front());
    return text ? *text : "";
}

// Builds a new value from the same JSON tree on each call, so a test can compare an imported tree
// with a second call's result.
HardwareInfo sampleHardware() {
    return boost::json::value_to<HardwareInfo>(boost::json::value(HardwareSamples::fullTree()));
}

// Holds hardware and both dataset kinds, DC before EIS, so a round trip that lost or swapped one
// of them would show.
std::shared_ptr<VXml::XmlSerializable> fullMeasurement() {
    auto measurement = std::make_shared<VXml::Measurement>(sampleHardware(), SampleDatasets::dcDataset());
    measurement->appendDataset(SampleDatasets::eisDataset());
    return measurement;
}

// Everything a payload writes, as text: two objects that print the same carry the same fields.
std::string bare(const VXml::XmlSerializable& object) {
    // A failed export marks the test as failed here and yields an empty text, so two failed
    // exports that compare equal cannot pass unnoticed.
    auto text = VXml::VXmlExporter().serialize(object);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// The DC tracks bit for bit, which the text comparison cannot promise for NaN payloads.
void expectSameBits(const DcDataset& a, const DcDataset& b) {
    // The sizes are asserted before the loops index both sides. An ASSERT leaves only this
    // function, not the test that called it.
    ASSERT_EQ(a.getTracks().size(), b.getTracks().size());
    for (std::size_t t = 0; t < a.getTracks().size(); ++t) {
        ASSERT_EQ(a.getTracks()[t].size(), b.getTracks()[t].size());
        for (std::size_t r = 0; r < a.getTracks()[t].size(); ++r) {
            // Comparing as doubles would not do: a NaN is unequal even to itself, and -0.0 equals
            // 0.0. The 64-bit patterns settle both.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.getTracks()[t][r]),
                      std::bit_cast<std::uint64_t>(b.getTracks()[t][r]))
                << "track " << t << " row " << r;
        }
    }
}

// Gives each test a folder named after the process and the test, so test programs running side by
// side do not touch each other's files.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vxml_import_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers are used again, so a run that was broken off may have left a folder of
        // the same name.
        fs::remove_all(dir_);
        // The name of a parameterized test contains a slash, which makes the folder a nested one;
        // create_directories makes the levels in between.
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the path is returned. Binary mode keeps them exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

// ---- round trips ----

struct RoundTrip {
    const char* name;
    // A function rather than an object, so the payload is made when the test runs and not while
    // the table is initialized.
    std::function<std::shared_ptr<VXml::XmlSerializable>()> make;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

// The two dataset kinds stand both alone, as the root payload, and inside a measurement, since the
// importer has to recognize either form. The last row has neither hardware nor datasets and must
// still come back as a measurement.
const RoundTrip ROUND_TRIPS[] = {
    {"DcDataset", [] { return std::shared_ptr<VXml::XmlSerializable>(SampleDatasets::dcDataset()); }},
    {"EisDataset", [] { return std::shared_ptr<VXml::XmlSerializable>(SampleDatasets::eisDataset()); }},
    {"MeasurementWithHardwareAndBothKinds", fullMeasurement},
    {"MeasurementWithoutHardware",
     [] {
         return std::shared_ptr<VXml::XmlSerializable>(
             std::make_shared<VXml::Measurement>(SampleDatasets::dcDataset()));
     }},
    {"EmptyMeasurement", [] { return std::shared_ptr<VXml::XmlSerializable>(std::make_shared<VXml::Measurement>()); }},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from TempDir.
class VXmlRoundTrip : public TempDir, public testing::WithParamInterface<RoundTrip> {};

// Compares the printed text first, then what the text cannot show. For a measurement it calls
// itself on each pair of datasets in order, so DC tracks inside a measurement are compared bit for
// bit too; EIS datasets rest on the text comparison alone.
void expectSamePayload(const VXml::XmlSerializable& original, const VXml::XmlSerializable& back) {
    EXPECT_EQ(bare(back), bare(original));
    const auto* dcA = dynamic_cast<const DcDataset*>(&original);
    const auto* dcB = dynamic_cast<const DcDataset*>(&back);
    if (dcA != nullptr) {
        // The dynamic_cast gives null when the payload came back as another type, which has to
        // stop the function before the dereference below.
        ASSERT_NE(dcB, nullptr);
        expectSameBits(*dcA, *dcB);
    }
    if (const auto* m = dynamic_cast<const VXml::Measurement*>(&original)) {
        const auto* n = dynamic_cast<const VXml::Measurement*>(&back);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->getHardwareInfo(), m->getHardwareInfo());
        ASSERT_EQ(n->getDatasets().size(), m->getDatasets().size());
        for (std::size_t i = 0; i < m->getDatasets().size(); ++i) {
            expectSamePayload(*m->getDatasets()[i], *n->getDatasets()[i]);
        }
    }
}

// Takes one object through three ways in: a standalone text, a standalone file in compact form,
// and the payload without its envelope. Each result is compared with the original, not with the
// result before it.
TEST_P(VXmlRoundTrip, FromMemoryFileAndBarePayload) {
    const auto original = GetParam().make();
    VXml::VXmlExporter exporter;
    const VXml::VXmlImporter importer;

    // The comment holds characters that XML reserves, so it comes back unchanged only if the
    // writer escapes them and the reader undoes it.
    const auto text = exporter.serializeAsFileStandalone(*original, "a <comment> & more");
    ASSERT_TRUE(text.has_value());
    const auto fromMemory = importer.importFromMemory(*text);
    ASSERT_TRUE(fromMemory.has_value()) << reasonOf(fromMemory.error());
    expectSamePayload(*original, *fromMemory->object);
    EXPECT_EQ(fromMemory->file_info.file_version, 4u);
    EXPECT_EQ(fromMemory->file_info.comment, "a <comment> & more");
    EXPECT_EQ(fromMemory->file_info.generator, "lib_vorlan_link");

    // The folder `nested` does not exist yet, so saving succeeds only if the exporter creates it.
    const fs::path path = dir_ / "nested" / "file.xml";
    exporter.setCompactXml(true);
    ASSERT_EQ(exporter.saveAsFileStandalone(*original, path, "").getErrorCodeEnum(), ErrorCodeEnum::NONE);
    const auto fromFile = importer.importFromFile(path);
    ASSERT_TRUE(fromFile.has_value()) << reasonOf(fromFile.error());
    expectSamePayload(*original, *fromFile->object);
    // Reading the information block alone must agree with the block that the full import returned,
    // field for field.
    const auto info = importer.readFileInfo(path);
    ASSERT_TRUE(info.has_value()) << reasonOf(info.error());
    EXPECT_EQ(*info, fromFile->file_info);

    // The text from bare has no information block, so it goes to deserialize and not to the
    // standalone readers.
    const auto payload = importer.deserialize(bare(*original));
    ASSERT_TRUE(payload.has_value()) << reasonOf(payload.error());
    expectSamePayload(*original, **payload);
}

INSTANTIATE_TEST_SUITE_P(Payloads, VXmlRoundTrip, testing::ValuesIn(ROUND_TRIPS), ByRowName{});

// ---- files of older format versions, written by hand ----

std::string fileInfo(const std::string& type, const std::string& version) {
    // The version is a text so that rows can pass forms such as "2.0", "3.5" or "abc". Other tests
    // search for `<comment/>` and `<generator>old` to put something in their place; a change to
    // either here would leave their replacements without effect.
    return "<vorlan-fileinfo><type>" + type + "</type><file-version>" + version +
           "</file-version><creation-timestamp>2019-05-06T07:08:09</creation-timestamp><generator>old</generator>"
           "<generator-version>0.0.1</generator-version><comment/></vorlan-fileinfo>";
}

// The payload sits inside a root element that usually has the same name, so a dataset file holds a
// `<dataset>` within a `<dataset>`.
std::string standalone(const std::string& root, const std::string& info, const std::string& payload) {
    return "<?xml version=\"1.0\"?><" + root + ">" + info + payload + "</" + root + ">";
}

// An impedance dataset of two rows with one sync path and one potentiostat; the potentiostat's
// polynomial element and the wave table follow the version's layout.
std::string eisElement(bool legacyWaves, const char* potentiostatPolynomial) {
    // The older table has two heading lines and rows of one fixed length, which the wave-size
    // attribute gives as 2. The newer one has neither, and its rows may differ in length: here
    // three values and then one.
    const std::string waves = legacyWaves ? "\nsamples\nvalues\n1;2\n3;4\n" : "\n1;2;5\n3\n";
    // The data table opens with a line each for names, units and URNs. The first row is then
    // 100;0.5;7, and the frequency column reads back as 100 and 10. The section's length of 2
    // matches these two rows.
    return std::string(R"(<dataset type="AC" job-type-short="EIS" job-type="Impedance"><configuration>)"
                       R"(<column-class type="path" urn="U" name="voltage")") +
           (legacyWaves ? R"( wave-size="2")" : "") +
           R"(><polynomial><coefficient>0</coefficient><coefficient>1</coefficient></polynomial></column-class>)"
           R"(<column-class type="potentiostat" urn="POT"><)" +
           potentiostatPolynomial + "><coefficient>3</coefficient></" + potentiostatPolynomial +
           "></column-class></configuration><data-structure>"
           R"(<column urn="" name="frequency" unit="Hz"/><column urn="U" name="dc" unit="V"/>)"
           R"(<column urn="POT" name="dc" unit="V"/></data-structure>)"
           R"(<sections><section type="AC" job-type-short="EIS" job-type="Impedance" length="2" time-start="0">)"
           "<job-info><job-id>old-eis</job-id><type>eis</type></job-info></section></sections>"
           "<csv type=\"data\"><![CDATA[\nfrequency;dc;dc\nHz;V;V\n;U;POT\n100;0.5;7\n10;0.25;8\n]]></csv>"
           "<csv type=\"wave\"><![CDATA[" +
           waves + "]]></csv></dataset>";
}

// The rows 0;1.5 and 1;-2.5e-3 are read into tracks by column, giving {0, 1} and {1.5, -2.5e-3}.
// The word "voltage" stands in two places, the column's name attribute and the table's first line,
// and tests that rename the column depend on that.
std::string dcElement() {
    return R"(<dataset type="DC" job-type-short="OCV" job-type="Open Circuit"><data-structure>)"
           R"(<column urn="" name="time" unit="s"/><column urn="U" name="voltage" unit="V"/></data-structure>)"
           R"(<sections><section type="DC" job-type-short="OCV" job-type="Open Circuit" length="2" time-start="0">)"
           "<job-info><job-id>old-dc</job-id></job-info></section></sections>"
           "<csv type=\"data\"><![CDATA[\ntime;voltage\ns;V\n;U\n0;1.5\n1;-2.5e-3\n]]></csv></dataset>";
}

struct VersionFile {
    const char* name;
    // What the file says, while `version` is the whole number expected from it: "2.0" gives 2.
    std::string versionText;
    bool legacyWaves;
    const char* potentiostatPolynomial;
    std::uint64_t version;
    std::vector<std::vector<double>> waves;
};

void PrintTo(const VersionFile& c, std::ostream* os) {
    *os << c.name;
}

class VXmlOlderVersion : public testing::TestWithParam<VersionFile> {};

// One measurement holds a DC and an EIS dataset, so the version found in the information block has
// to reach the readers of the nested elements. The wave table and the potentiostat's polynomial
// are the parts whose layout differs between the rows.
TEST_P(VXmlOlderVersion, MeasurementReadsInItsLayout) {
    const auto& c = GetParam();
    const std::string text =
        standalone("vorlan-measurement", fileInfo("vorlan-measurement", c.versionText),
                   "<vorlan-measurement>" + dcElement() + eisElement(c.legacyWaves, c.potentiostatPolynomial) +
                       "</vorlan-measurement>");
    const auto imported = VXml::VXmlImporter().importFromMemory(text);
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    EXPECT_EQ(imported->file_info.file_version, c.version);
    const auto* measurement = dynamic_cast<const VXml::Measurement*>(imported->object.get());
    ASSERT_NE(measurement, nullptr);
    // The text has no hardware element, which must read as no hardware and not as an error.
    EXPECT_FALSE(measurement->getHardwareInfo().has_value());
    ASSERT_EQ(measurement->getDatasets().size(), 2u);
    const auto* dc = dynamic_cast<const DcDataset*>(measurement->getDatasets()[0].get());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->getTracks(), (DcDataset::Tracks{{0, 1}, {1.5, -2.5e-3}}));
    EXPECT_EQ(dc->getJobInfo().job_id, "old-dc");
    const auto* eis = dynamic_cast<const EisDataset*>(measurement->getDatasets()[1].get());
    ASSERT_NE(eis, nullptr);
    EXPECT_EQ(eis->getFrequencies(), (std::vector<double>{100, 10}));
    EXPECT_EQ(eis->getPathWaves(0), c.waves);
    // An element name that the reader did not look for in this version would leave the coefficient
    // 3 unread.
    EXPECT_EQ(eis->getHeader().potentiostats.at(0).polynomial.coefficients, (std::vector<double>{3}));
    EXPECT_EQ(eis->getJobInfo().job_id, "old-eis");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VXmlOlderVersion,
    testing::Values(VersionFile{"Version1", "1", true, "potentiostatic_polynomial", 1, {{1, 2}, {3, 4}}},
                    VersionFile{"Version2", "2.0", true, "potentiostatic_polynomial", 2, {{1, 2}, {3, 4}}},
                    VersionFile{"Version3", "3", false, "potentiostatic_polynomial", 3, {{1, 2, 5}, {3}}},
                    // 3.5 rounds to 4, so the file is read in the current layout.
                    VersionFile{"Version3Point5", "3.5", false, "polynomial", 4, {{1, 2, 5}, {3}}}),
    ByRowName{});

// ---- errors ----

struct ErrorCase {
    const char* name;
    std::string text;
    ErrorCodeEnum code;
    // The template with its placeholders still in it; the values that fill them are kept apart as
    // parameters.
    std::string message;
    // The first parameter: the reason of RESOURCE_CONTENT_INVALID, else whatever comes first.
    std::string first;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// These texts must stand above ERRORS. Objects in one file are initialized in the order of their
// definition, and the table's rows are built from them.
const std::string CONTENT = "resource content invalid: {0}";
const std::string GOOD_DC = dcElement();

// The search goes on behind the inserted text, so `with` may contain `what`: putting two line
// breaks before `<data-structure>` would otherwise find the same element again without end. `what`
// must not be empty, since an empty text is found at every position.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// A DC dataset file whose column name "voltage" is replaced everywhere it stands.
std::string dcFileNaming(const std::string& voltage) {
    // Changing both places keeps the column's declaration and the table's heading in agreement, so
    // a refusal comes from the name itself and not from a mismatch between the two.
    return standalone("dataset", fileInfo("dataset", "4"), replaced(GOOD_DC, "voltage", voltage));
}

const std::string NOT_UTF8 = "malformed XML: the text on line 1 is not valid UTF-8";

// Some rows fix the order of checks. TypeMismatchBeforeVersion has both a wrong type and version
// 0, and the type must be reported. The surrogate row is plain ASCII as written and turns bad only
// once the reference is expanded, so looking at the raw bytes alone would let it through. In the
// last row the bad byte is in an element beside the payload, and the file is refused all the same.
const ErrorCase ERRORS[] = {
    {"MalformedXmlNamesTheParserError", "<vorlan-measurement><a></vorlan-measurement>",
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "malformed XML: "},
    {"EmptyText", "", ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "malformed XML: "},
    {"NoRootElement", "<!-- nothing -->", ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "document has no root element"},
    {"MissingFileInfo", "<vorlan-measurement><vorlan-measurement/></vorlan-measurement>",
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "no <vorlan-fileinfo> element found, not a standalone Vorlan XML file"},
    {"TypeMismatchBeforeVersion", standalone("vorlan-measurement", fileInfo("dataset", "0"), "<vorlan-measurement/>"),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "root element <vorlan-measurement> does not match the declared type 'dataset'"},
    {"Version0", standalone("vorlan-measurement", fileInfo("vorlan-measurement", "abc"), "<vorlan-measurement/>"),
     ErrorCodeEnum::FILE_VERSION_NOT_SUPPORTED,
     "file '{0}' has format version {1} which is not supported (supported: {2})", "<memory>"},
    {"Version5", standalone("vorlan-measurement", fileInfo("vorlan-measurement", "5"), "<vorlan-measurement/>"),
     ErrorCodeEnum::FILE_VERSION_NOT_SUPPORTED,
     "file '{0}' has format version {1} which is not supported (supported: {2})", "<memory>"},
    {"UnknownPayloadElement", standalone("parameters", fileInfo("parameters", "4"), "<parameters/>"),
     ErrorCodeEnum::TYPE_NAME_UNKNOWN, "{0} of type name {1} unknown", "xml file"},
    {"MissingPayload", standalone("vorlan-measurement", fileInfo("vorlan-measurement", "4"), "<other/>"),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "no <vorlan-measurement> payload element inside the file"},
    {"UnreadableHardwareInfo",
     standalone("vorlan-measurement", fileInfo("vorlan-measurement", "4"),
                "<vorlan-measurement><hardware-info/></vorlan-measurement>"),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "<hardware-info> is present but could not be parsed"},
    {"DatasetReaderKeepsItsOwnReason",
     standalone("vorlan-measurement", fileInfo("vorlan-measurement", "4"),
                "<vorlan-measurement><dataset type=\"XY\"/></vorlan-measurement>"),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "<dataset type=\"XY\"> is not a known dataset type (expected \"AC\" or \"DC\")"},
    {"DatasetPayloadWithoutType", standalone("dataset", fileInfo("dataset", "4"), "<dataset/>"),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "<dataset> is missing its required 'type' attribute"},
    // Names and texts reach Python as str: one that is not UTF-8 is refused, not imported into an
    // object that raises when it is read.
    {"ByteFFInAColumnName", dcFileNaming("volt\xFF"), ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, NOT_UTF8},
    {"OverlongFormInAColumnName", dcFileNaming("volt\xC0\xA0"), ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     NOT_UTF8},
    {"SurrogateReferenceInAColumnName",
     standalone("dataset", fileInfo("dataset", "4"), replaced(GOOD_DC, "name=\"voltage\"", "name=\"&#xD800;\"")),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, NOT_UTF8},
    // The parser would end the name at the zero it makes of the reference: "volt" without a word.
    {"ZeroCharacterReferenceInAColumnName",
     standalone("dataset", fileInfo("dataset", "4"), replaced(GOOD_DC, "name=\"voltage\"", "name=\"volt&#x00;age\"")),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "malformed XML: a reference to the zero character on line 1"},
    {"ByteFFInTheComment",
     standalone("dataset", replaced(fileInfo("dataset", "4"), "<comment/>", "<comment>\xFF</comment>"), GOOD_DC),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, NOT_UTF8},
    {"ByteFFInAnElementName", standalone("dataset", fileInfo("dataset", "4") + "<x\xFF/>", GOOD_DC),
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, NOT_UTF8},
};

class VXmlImportError : public testing::TestWithParam<ErrorCase> {};

// The text is compared only as far as the row's `first` goes. A reason that is shorter than that
// still fails, because substr then returns all of it and the two differ.
TEST_P(VXmlImportError, CodeTemplateAndFirstParameter) {
    const auto imported = VXml::VXmlImporter().importFromMemory(GetParam().text);
    // Has to stop the test: asking an expected that holds a value for its error is undefined
    // behaviour.
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().getErrorCodeEnum(), GetParam().code);
    EXPECT_EQ(imported.error().getMessageFormatString(), GetParam().message);
    ASSERT_FALSE(imported.error().getMessageParameters().empty());
    // Parser descriptions carry positions that are tinyxml2's own; only their lead-in is fixed.
    EXPECT_EQ(reasonOf(imported.error()).substr(0, GetParam().first.size()), GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(Table, VXmlImportError, testing::ValuesIn(ERRORS), ByRowName{});

TEST(VXmlImporter, MalformedXmlReasonNamesTheLine) {
    const auto imported = VXml::VXmlImporter().importFromMemory("<a>\n\n<b></a>");
    ASSERT_FALSE(imported.has_value());
    EXPECT_NE(reasonOf(imported.error()).find("Line number=3"), std::string::npos) << reasonOf(imported.error());
}

TEST(VXmlImporter, TextThatIsNotUtf8IsRefusedByEveryReaderNamingItsLine) {
    const std::string element = replaced(GOOD_DC, "<data-structure>", "\n\n<data-structure>");
    // The pattern includes the attribute's name, so the heading in the data table keeps its
    // "voltage" and there is a single bad byte.
    const std::string bad = replaced(element, "name=\"voltage\"", "name=\"volt\xFF\"");
    const auto bare = VXml::VXmlImporter().deserialize(bad);
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(reasonOf(bare.error()), "malformed XML: the text on line 3 is not valid UTF-8");
    const auto info = VXml::VXmlImporter().readFileInfoFromMemory(
        standalone("dataset", replaced(fileInfo("dataset", "4"), "<generator>old", "<generator>\xFF"), GOOD_DC));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(reasonOf(info.error()), NOT_UTF8);
}

// Text in CDATA sections and comments is taken as it stands: a reference there is no character.
TEST(VXmlImporter, ZeroCharacterReferenceInACommentOrCdataIsText) {
    std::string element = replaced(GOOD_DC, "<data-structure>", "<!-- &#0; --><data-structure>");
    // The unit line of the data table is the only place where this pattern occurs; the unit
    // attribute of the column stays "s".
    element = replaced(element, "\ns;V\n", "\ns&#0;V\n");
    const auto imported =
        VXml::VXmlImporter().importFromMemory(standalone("dataset", fileInfo("dataset", "4"), element));
    EXPECT_TRUE(imported.has_value()) << reasonOf(imported.error());
}

TEST(VXmlImporter, WellFormedUtf8NamesReadBackUnchanged) {
    // Holds one sequence each of two, three and four bytes, with ASCII between them.
    const std::string name = "\xC2\xB5volt \xE2\x84\xA6 \xF0\x9F\x94\x8B";
    const auto imported = VXml::VXmlImporter().importFromMemory(dcFileNaming(name));
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    const auto dc = std::dynamic_pointer_cast<DcDataset>(imported->object);
    ASSERT_NE(dc, nullptr);
    // Column 0 is the time, so the renamed column is at index 1; its name is kept in `dimension`.
    EXPECT_EQ(dc->getHeader().columns.at(1).dimension, name);
}

TEST(VXmlImporter, VersionErrorCarriesSourceVersionAndRange) {
    // The second argument is only a name for the source, which the error repeats. The text comes
    // from the first argument, and no file of that name has to exist.
    const auto imported =
        VXml::VXmlImporter().importFrom(standalone("dataset", fileInfo("dataset", "7"), GOOD_DC), "some/file.xml");
    ASSERT_FALSE(imported.has_value());
    const auto& p = imported.error().getMessageParameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(std::get<std::string>(p[0]), "some/file.xml");
    // std::get throws when the parameter has another type, so this also fixes that the version is
    // passed as a number and not as text.
    EXPECT_EQ(std::get<std::uint64_t>(p[1]), 7u);
    EXPECT_EQ(std::get<std::string>(p[2]), "1..4");
}

TEST(VXmlImporter, PayloadBeforeFileInfoIsFound) {
    // The order is the reverse of what standalone writes: payload first, then the information
    // block.
    const auto imported =
        VXml::VXmlImporter().importFromMemory("<dataset>" + GOOD_DC + fileInfo("dataset", "4") + "</dataset>");
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    EXPECT_NE(dynamic_cast<const DcDataset*>(imported->object.get()), nullptr);
}

// Two good datasets come first, so a reader that kept what it had so far would return a
// measurement with two of three. The whole measurement must be given up instead, with the dataset
// reader's own reason left in the context.
TEST(VXmlImporter, UnreadableThirdDatasetKeepsTheDatasetReadersReason) {
    tinyxml2::XMLDocument document;
    // The joined text lives only until the end of this statement; Parse makes its own copy, so the
    // elements stay valid.
    document.Parse(
        ("<vorlan-measurement>" + GOOD_DC + GOOD_DC + "<dataset type=\"AC\"/></vorlan-measurement>").c_str());
    VXml::DeserializationContext context;
    EXPECT_EQ(VXml::Measurement::buildFromXmlElement(document.RootElement(), context), nullptr);
    ASSERT_TRUE(context.error.has_value());
    EXPECT_EQ(reasonOf(*context.error), "AC <dataset> is missing its <configuration> or <data-structure> element");
}

TEST(VXmlImporter, BareElements) {
    const VXml::VXmlImporter importer;
    const auto dataset = importer.deserialize(GOOD_DC);
    ASSERT_TRUE(dataset.has_value()) << reasonOf(dataset.error());
    EXPECT_NE(std::dynamic_pointer_cast<DcDataset>(*dataset), nullptr);
    // Children that the reader does not know are passed over, and a measurement without any
    // dataset is still a valid one.
    const auto measurement = importer.deserialize("<vorlan-measurement><foo/><datasets/></vorlan-measurement>");
    ASSERT_TRUE(measurement.has_value());
    const auto* m = dynamic_cast<const VXml::Measurement*>(measurement->get());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->getDatasets().empty());
    const auto other = importer.deserialize("<parameters/>");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().getErrorCodeEnum(), ErrorCodeEnum::TYPE_NAME_UNKNOWN);
    // The same error from a standalone file says "xml file" here, as the row UnknownPayloadElement
    // expects.
    EXPECT_EQ(std::get<std::string>(other.error().getMessageParameters().at(0)), "xml element");
    EXPECT_EQ(std::get<std::string>(other.error().getMessageParameters().at(1)), "parameters");
}

// Builds the tree by hand because the exporter writes the hardware first and so never produces
// this order.
TEST(VXmlImporter, HardwareInfoAfterTheDatasetsIsFound) {
    tinyxml2::XMLDocument document;
    auto* root = document.NewElement("vorlan-measurement");
    document.InsertEndChild(root);
    tinyxml2::XMLDocument dcDoc;
    dcDoc.Parse(GOOD_DC.c_str());
    // A tinyxml2 node belongs to the document that made it and cannot be inserted into another
    // one, so the dataset is cloned into the target document.
    root->InsertEndChild(dcDoc.RootElement()->DeepClone(&document));
    root->InsertEndChild(VXml::hardwareInfoToXmlNode(sampleHardware(), document));
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const auto back = VXml::VXmlImporter().deserialize(printer.CStr());
    ASSERT_TRUE(back.has_value()) << reasonOf(back.error());
    const auto* m = dynamic_cast<const VXml::Measurement*>(back->get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getHardwareInfo(), sampleHardware());
    EXPECT_EQ(m->getDatasets().size(), 1u);
}

TEST(VXmlImporter, MeasurementWritesHardwareFirstThenDatasetsInOrder) {
    auto measurement = std::make_shared<VXml::Measurement>(sampleHardware(), SampleDatasets::eisDataset());
    measurement->appendDataset(SampleDatasets::dcDataset());
    // A null dataset is turned down by the return value; the text printed below then holds just
    // the two real ones.
    EXPECT_FALSE(measurement->appendDataset(nullptr));
    const std::string text = bare(*measurement);
    const auto h = text.find("<hardware-info");
    const auto ac = text.find("<dataset type=\"AC\"");
    const auto dc = text.find("<dataset type=\"DC\"");
    EXPECT_TRUE(h < ac && ac < dc) << text.substr(0, 400);
}

TEST(VXmlImporter, TypeMismatchErrorValue) {
    const ErrorObject e = VXml::VXmlImporter::makeTypeMismatchError();
    EXPECT_EQ(e.getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    EXPECT_EQ(reasonOf(e), "imported object type does not match the requested type");
}

// ---- files ----

class VXmlImportFile : public TempDir {};

// A missing path and a folder both count as no file, while a file of no bytes has a code of its
// own. An empty text from memory is different again: the row EmptyText expects it to be reported
// as malformed XML.
TEST_F(VXmlImportFile, MissingDirectoryEmptyAndUnreadable) {
    const VXml::VXmlImporter importer;
    const auto missing = importer.importFromFile(dir_ / "none.xml");
    EXPECT_EQ(missing.error().getErrorCodeEnum(), ErrorCodeEnum::FILE_NOT_FOUND);
    // The reason is the path as it was passed in, in its native form.
    EXPECT_EQ(reasonOf(missing.error()), (dir_ / "none.xml").native());
    EXPECT_EQ(importer.importFromFile(dir_).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_NOT_FOUND);
    EXPECT_EQ(importer.readFileInfo(dir_).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_NOT_FOUND);
    const fs::path empty = write("empty.xml", "");
    EXPECT_EQ(importer.importFromFile(empty).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_IS_EMPTY);
    EXPECT_EQ(importer.readFileInfo(empty).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_IS_EMPTY);
}

TEST_F(VXmlImportFile, UnopenableFile) {
    const VXml::VXmlImporter importer;
    const fs::path locked = write("locked.xml", "<x/>");
    // TearDown can still delete the file, since removing an entry needs rights on the folder and
    // not on the file.
    fs::permissions(locked, fs::perms::none);
    // The administrator may read a file whatever its mode, so there is nothing to observe in that
    // case.
    if (std::ifstream(locked).is_open()) GTEST_SKIP() << "running with permission to read everything";
    const auto unreadable = importer.importFromFile(locked);
    EXPECT_EQ(unreadable.error().getErrorCodeEnum(), ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED);
    EXPECT_EQ(unreadable.error().getMessageFormatString(), "file '{0}' could not be opened: {1}");
}

// Neither a FIFO without a writer (an open would wait for one) nor a device without an end (a
// read would go on for ever) is read: both count as no file, at once. In a child whose alarm
// ends an import that waits after all.
TEST_F(VXmlImportFile, AFifoOrADeviceIsNoFileAndIsNeverWaitedFor) {
    ASSERT_TRUE(FileTrouble::makeFifo(dir_ / "pipe.xml"));
    for (const fs::path& name : {dir_ / "pipe.xml", fs::path("/dev/zero")}) {
        // The verdict comes back as the child's exit status, since an expectation that failed in
        // the child would not be counted in this process.
        const FileTrouble::ChildEnd end = FileTrouble::inChild(
            [&] {
                const VXml::VXmlImporter importer;
                // The whole error is compared, code, template and path, so another failure cannot
                // pass for "not found".
                const ErrorObject notFound(ErrorCodeEnum::FILE_NOT_FOUND, "file not found: '{0}'", name.native());
                return importer.importFromFile(name).error() == notFound &&
                               importer.readFileInfo(name).error() == notFound
                           ? 0
                           : 1;
            },
            10);
        // Both parts are needed: a child ended by the alarm did not exit by itself, whatever its
        // status says.
        EXPECT_TRUE(end.exited && end.status == 0) << name << ": exited " << end.exited << ", status " << end.status;
    }
}

// The same error from memory names "<memory>" instead, so the path has to be handed down from the
// file reader to the version check.
TEST_F(VXmlImportFile, VersionErrorNamesThePath) {
    const fs::path path = write("v5.xml", standalone("dataset", fileInfo("dataset", "5"), GOOD_DC));
    const auto imported = VXml::VXmlImporter().importFromFile(path);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(std::get<std::string>(imported.error().getMessageParameters().at(0)), path.native());
}

TEST_F(VXmlImportFile, FileInfoWindow) {
    const VXml::VXmlImporter importer;
    // Intact information block, broken payload: only the block is parsed.
    const fs::path broken = write("broken.xml", standalone("dataset", fileInfo("dataset", "4"), "<dataset><oops>"));
    // A full import would have to parse the unclosed `<oops>`; this call must succeed without
    // reaching it.
    const auto info = importer.readFileInfo(broken);
    ASSERT_TRUE(info.has_value()) << reasonOf(info.error());
    EXPECT_EQ(info->generator, "old");
    // A block that closes beyond the first 65536 bytes.
    std::string padded = fileInfo("dataset", "4");
    // The padding goes inside the block, so the block opens within the first 65536 bytes but its
    // closing tag comes after more than 70000.
    padded.insert(padded.find("<comment/>"), "<pad>" + std::string(70000, 'x') + "</pad>");
    const fs::path late = write("late.xml", standalone("dataset", padded, GOOD_DC));
    const auto lateInfo = importer.readFileInfo(late);
    ASSERT_FALSE(lateInfo.has_value());
    EXPECT_EQ(reasonOf(lateInfo.error()),
              "no <vorlan-fileinfo> element within the first 65536 bytes, not a standalone Vorlan XML file");
    // The limit holds only for reading the information block alone; the full import accepts the
    // same file.
    EXPECT_TRUE(importer.importFromFile(late).has_value());
}

// Root and declared type differ, version 7 is above the supported range and there is no payload,
// yet the block is returned as it stands. Callers can so look at a file that an import would
// refuse.
TEST(VXmlImporter, FileInfoFromMemoryChecksNeitherNameNorVersion) {
    const auto info =
        VXml::VXmlImporter().readFileInfoFromMemory(standalone("dataset", fileInfo("vorlan-measurement", "7"), ""));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->file_version, 7u);
    EXPECT_EQ(info->type, "vorlan-measurement");
}

}  // namespace
