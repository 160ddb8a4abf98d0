/*
 * Tests VrbImporter, which turns a JSON metadata object, one zero byte and a binary payload of
 * doubles into a DC or impedance dataset, or into an error. Builders first make a metadata object
 * and payload that agree; a test then alters one or more parts, joins both with vrb() and compares
 * the imported dataset or the error's code and text. Tables of cases cover payload shapes, the two
 * wave layouts and the metadata checks, including which check reports first. The last group runs
 * imports in a forked child with a capped data segment, so that allocating what a small file
 * merely declares shows up as a failure.
 */
#include "files/vrb/vrb_importer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "support/files/sample_datasets.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Returns the first message parameter when it is text. An empty result therefore means either that
// the error carries no parameter or that its first one has another type.
std::string reasonOf(const ErrorObject& error) {
    const auto& parameters = error.getMessageParameters();
    if (parameters.empty()) return "";
    const auto* text = std::get_if<std::string>(&parameters.front());
    return text ? *text : "";
}

// Joins metadata and payload into the bytes of one file. The serializer escapes control
// characters, so even a name holding a zero character leaves no raw zero in the JSON, and the
// first zero byte is the separator. The payload is appended by length and may hold zeros itself.
std::string vrb(const json::object& metadata, std::string_view payload) {
    std::string bytes = json::serialize(metadata);
    bytes.push_back('\0');
    bytes.append(payload);
    return bytes;
}

// Builds metadata that passes the importer's checks when size, rows and header fit the payload, so
// that a test can break one entry at a time. Nothing is derived here: a caller that changes the
// payload must also pass its new size.
json::object metadataFor(const char* subType, json::value dataHeader, std::uint64_t rows, std::uint64_t size,
                         std::uint64_t protocolVersion) {
    json::object jobInfo = jobInfoToJson(SampleDatasets::fullJobInfo("vrb-1"));
    // In these nested lists, a list whose elements are all pairs headed by a string becomes a JSON
    // object; any other shape would become an array.
    return json::object{
        {"size", size},
        {"workstation_info", {{"protocol_version", protocolVersion}, {"serial_number", "QN4-1"}}},
        {"header",
         {{"job_data_header", std::move(dataHeader)}, {"job_info", std::move(jobInfo)}, {"number_of_rows", rows}}},
        {"sub_type", subType},
        {"name", "result 1"}};
}

// Gives access to the header in place, so changes land in the metadata that is serialized later.
// The entry must still be an object: operator[] would add a missing one as null, and as_object()
// throws on that.
json::object& headerOf(json::object& m) {
    return m["header"].as_object();
}

// ---- DC ----

struct DcFile {
    // The source of the payload, kept as the expected result. Tests change the metadata but leave
    // this and the payload alone.
    std::shared_ptr<DcDataset> dataset;
    std::string payload;
    json::object metadata;
};

// Builds a DC file with two tracks of equal length. The row count is declared as 0, which makes
// the importer derive it from the payload: 144 bytes / (2 columns * 8 bytes) = 9 rows.
DcFile dcFile() {
    DcFile f;
    DcDataset::Tracks tracks(2);
    for (double v : SampleDatasets::trickyValues()) {
        // The time value is the row index, as the size is read before the push: 0, 1, 2 and so on.
        tracks[0].push_back(static_cast<double>(tracks[0].size()));
        tracks[1].push_back(v);
    }
    // The dataset gets an empty JobInfo while the metadata carries a filled one, so a job id found
    // after import can only come from the metadata.
    f.dataset = std::make_shared<DcDataset>(
        LiveDataHeader("Ramp", "R", {ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:U")}),
        std::move(tracks), JobInfo{});
    f.payload = dcDatasetToBinary(*f.dataset).value();
    f.metadata = metadataFor("DATASET_DC", json::value_from(f.dataset->getHeader()), 0, f.payload.size(), 12);
    return f;
}

TEST(VrbImporter, DcFileReadsBitForBit) {
    const DcFile f = dcFile();
    const auto imported = VrbImporter().importFromMemory(vrb(f.metadata, f.payload));
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a dataset.
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    const auto dc = std::dynamic_pointer_cast<DcDataset>(*imported);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->getHeader().columns, f.dataset->getHeader().columns);
    ASSERT_EQ(dc->getTracks().size(), 2u);
    for (std::size_t r = 0; r < SampleDatasets::trickyValues().size(); ++r) {
        // Compares bit patterns, because == on doubles is false for two equal NaNs and true for
        // 0.0 and -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(dc->getTracks()[1].at(r)),
                  std::bit_cast<std::uint64_t>(SampleDatasets::trickyValues()[r]))
            << "row " << r;
    }
    EXPECT_EQ(dc->getJobInfo().job_id, "vrb-1");
    EXPECT_EQ(dc->getJobInfo().status, JobStatusEnum::FINISHED);
    EXPECT_EQ(dc->getJobInfo().type, "cv");
}

// A file whose payload does not fill the shape it declares has lost values or names the wrong
// columns: decoding whole rows from it would slide values into the wrong columns.
struct DcShapeCase {
    // Also names the test instance and is what PrintTo shows on a failure.
    const char* name;
    std::size_t columns;
    std::size_t values;      // of time 0 to 3 and voltage 10 to 13, column by column
    std::size_t extraBytes;  // after them
    // Without a value, number_of_rows is removed from the header altogether, which is a different
    // input from declaring 0.
    std::optional<std::uint64_t> rows;
    std::string reason;  // empty: imported as rows x columns
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DcShapeCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const DcShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class VrbDcShape : public testing::TestWithParam<DcShapeCase> {};

TEST_P(VrbDcShape, PayloadMustFillTheDeclaredRows) {
    const DcShapeCase& c = GetParam();
    std::vector<ColumnHeader> headers{ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:U")};
    // Cuts the header to the declared number of columns; with 0 it describes none, whatever the
    // payload holds.
    headers.resize(c.columns);
    const std::vector<double> all{0, 1, 2, 3, 10, 11, 12, 13};
    // Takes the first c.values doubles, so a case may ask for at most the 8 that exist. With 7,
    // the last voltage is lost and 56 bytes remain.
    std::string payload(reinterpret_cast<const char*>(all.data()), c.values * sizeof(double));
    // Fewer than 8 extra bytes cannot form a value, so they leave the payload at a length that is
    // no multiple of a double.
    payload.append(c.extraBytes, '\x7f');
    json::object m =
        metadataFor("DATASET_DC", json::value_from(LiveDataHeader("Ramp", "R", headers)), 0, payload.size(), 12);
    // The declared size matches the payload in every case, so the size check passes and the shape
    // check alone decides.
    if (c.rows) {
        headerOf(m)["number_of_rows"] = *c.rows;
    } else {
        headerOf(m).erase("number_of_rows");
    }

    const auto imported = VrbImporter().importFromMemory(vrb(m, payload));
    if (!c.reason.empty()) {
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
        EXPECT_EQ(reasonOf(imported.error()), c.reason);
        return;
    }
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    const auto dc = std::dynamic_pointer_cast<DcDataset>(*imported);
    ASSERT_NE(dc, nullptr);
    // The expected row count comes from the payload and not from the declaration. The guard avoids
    // dividing by zero when there are no columns; the loop below then compares nothing.
    const std::size_t rows = c.columns == 0 ? 0 : c.values / c.columns;
    ASSERT_EQ(dc->getTracks().size(), c.columns);
    for (std::size_t t = 0; t < c.columns; ++t) {
        // Track t is the slice from t * rows to (t + 1) * rows. With 4 rows, track 1 is values 4
        // to 7, which are 10, 11, 12 and 13.
        EXPECT_EQ(dc->getTracks()[t], std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(t * rows),
                                                          all.begin() + static_cast<std::ptrdiff_t>((t + 1) * rows)));
    }
}

// Declared rows must match exactly: 4 rows * 2 columns * 8 bytes = 64, so 56 and 67 bytes fail,
// and so do 64 bytes against 3 declared rows, which need 48. Undeclared rows only need a multiple
// of 16 bytes. Without columns any row count needs 0 bytes, so 5 declared rows pass with an empty
// payload.
INSTANTIATE_TEST_SUITE_P(
    Shapes, VrbDcShape,
    testing::Values(DcShapeCase{"DeclaredRowsFilledExactly", 2, 8, 0, 4, ""},
                    DcShapeCase{"DeclaredRowsMissingTheLastValue", 2, 7, 0, 4,
                                "DC payload of 56 bytes does not hold the declared 4 rows of 2 columns"},
                    DcShapeCase{"DeclaredRowsWithBytesBeyond", 2, 8, 3, 4,
                                "DC payload of 67 bytes does not hold the declared 4 rows of 2 columns"},
                    DcShapeCase{"FewerRowsDeclaredThanThePayloadHolds", 2, 8, 0, 3,
                                "DC payload of 64 bytes does not hold the declared 3 rows of 2 columns"},
                    DcShapeCase{"UndeclaredRowsWhole", 2, 8, 0, std::nullopt, ""},
                    DcShapeCase{"UndeclaredRowsCutShort", 2, 7, 0, std::nullopt,
                                "DC payload of 56 bytes is not a whole number of rows of 2 columns"},
                    DcShapeCase{"UndeclaredRowsWithBytesBeyond", 2, 8, 3, std::nullopt,
                                "DC payload of 67 bytes is not a whole number of rows of 2 columns"},
                    // 0 asks for the rows to be derived, as for an impedance result.
                    DcShapeCase{"ZeroRowsDeclaredAreDerived", 2, 8, 0, 0, ""},
                    DcShapeCase{"NoColumnsNoPayload", 0, 0, 0, 5, ""},
                    DcShapeCase{"NoColumnsButAPayload", 0, 1, 0, std::nullopt,
                                "DC payload of 8 bytes is not a whole number of rows of 0 columns"}),
    ByRowName{});

// ---- impedance, on both sides of the wave-layout switch ----

EisDataset eisWithoutWaveColumns(std::size_t rows) {
    // Keeps the first three columns and their meta tables, which have to shrink together to stay
    // matched. The wave lists are emptied but not removed, so there is still one list per sync
    // path.
    EisFixtures::Parts parts = EisFixtures::standardParts(rows, 3.0);
    parts.header.columns.resize(3);
    parts.meta.resize(3);
    for (auto& list : parts.paths_waves) list.clear();
    return parts.build();
}

struct EisCase {
    const char* name;
    // Decides which wave layout the importer expects in the payload; the metadata has no other
    // entry that tests vary for this.
    std::uint64_t protocolVersion;
    // True: one wave per row and sync path, all of one length, after the blocks.
    bool waveForEveryRow;
};

void PrintTo(const EisCase& c, std::ostream* os) {
    *os << c.name;
}

class VrbEisLayout : public testing::TestWithParam<EisCase> {};

TEST_P(VrbEisLayout, ReadsTablesAndWaves) {
    constexpr std::size_t ROWS = 4;
    std::string payload;
    json::value header;
    std::shared_ptr<EisDataset> expected;
    // This branch writes the wave block by hand: the dataset is encoded without waves, and one
    // wave per path and row is added after its tables.
    if (GetParam().waveForEveryRow) {
        const EisDataset plain = eisWithoutWaveColumns(ROWS);
        auto binary = eisDatasetToBinary(plain).value();
        payload = binary.payload;
        header = json::value_from(binary.header);
        // Path-major: every row's wave of path 0, then of path 1; three samples each.
        EisDataset::Tables waves(plain.getHeader().paths.size());
        for (std::size_t p = 0; p < waves.size(); ++p) {
            for (std::size_t r = 0; r < ROWS; ++r) {
                // The first sample identifies the wave: path 1, row 2 starts with 102. A reader
                // that mixed up the order of paths and rows would return a wave with the wrong
                // first sample.
                std::vector<double> wave = {100.0 * static_cast<double>(p) + static_cast<double>(r), 0.5, -0.0};
                waves[p].push_back(wave);
                // Raw doubles without a length or index in front. Each wave takes 24 bytes, so the
                // 4 rows of one path take 96.
                payload.append(reinterpret_cast<const char*>(wave.data()), wave.size() * sizeof(double));
            }
        }
        // Confirms that the encoded dataset brought no waves of its own; otherwise the appended
        // block would not be the first wave data after the tables.
        for (std::size_t p = 0; p < waves.size(); ++p) {
            EXPECT_EQ(plain.getPathWaves(p).size(), 0u);
        }
        // Uses the same arguments as eisWithoutWaveColumns, so header and meta values agree with
        // the encoded bytes and only the waves are added.
        auto parts = EisFixtures::standardParts(ROWS, 3.0);
        parts.header.columns.resize(3);
        parts.meta.resize(3);
        parts.paths_waves = waves;
        expected = std::make_shared<EisDataset>(parts.build());
    } else {
        // Here the encoder writes the waves itself, so this branch is a plain round trip through
        // eisDatasetToBinary and the importer.
        expected = std::make_shared<EisDataset>(EisFixtures::standardParts(ROWS, 5.0).build());
        auto binary = eisDatasetToBinary(*expected).value();
        payload = binary.payload;
        header = json::value_from(binary.header);
    }
    // The size is taken after any waves were appended. Taken earlier, it would fail the size check
    // before the layout was ever read.
    json::object metadata = metadataFor("DATASET_AC", header, ROWS, payload.size(), GetParam().protocolVersion);
    const auto imported = VrbImporter().importFromMemory(vrb(metadata, payload));
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    const auto eis = std::dynamic_pointer_cast<EisDataset>(*imported);
    ASSERT_NE(eis, nullptr);
    EXPECT_EQ(eis->getRowCount(), ROWS);
    for (std::size_t p = 0; p < expected->getHeader().paths.size(); ++p) {
        EXPECT_EQ(eis->getPathWaves(p), expected->getPathWaves(p)) << "path " << p;
    }
    EXPECT_EQ(eis->getFrequencies(), expected->getFrequencies());
    EXPECT_EQ(eis->getHeader().impedances, expected->getHeader().impedances);
    EXPECT_EQ(eis->getJobInfo().job_id, "vrb-1");
}

// Both sides of the switch are covered: 9 still has one wave per row, 10 already has the wave
// table. Version 0 is read like the newer layout although it is the smallest number.
INSTANTIATE_TEST_SUITE_P(Versions, VrbEisLayout,
                         testing::Values(EisCase{"Version1RowWaves", 1, true}, EisCase{"Version9RowWaves", 9, true},
                                         EisCase{"Version10WaveTable", 10, false},
                                         EisCase{"Version12WaveTable", 12, false},
                                         EisCase{"Version0WaveTable", 0, false}),
                         ByRowName{});

// ---- the checks, in order ----

struct CheckCase {
    const char* name;
    // Builds the file when the test runs and not while the table is initialised, so each test gets
    // fresh bytes.
    std::function<std::string()> bytes;
    bool ignoreProtocol;
    ErrorCodeEnum code;  // NONE: imported
    std::string message;
    // Compared as a prefix of the actual reason, so a case can leave off a tail that comes from a
    // library. An empty string matches any reason.
    std::string reason;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// A DC file with one change to its metadata.
std::function<std::string()> dcWith(std::function<void(json::object&)> change) {
    // The change is captured by value, since the function outlives the call that made it. Each run
    // starts from a new dcFile(), and the declared size is not recomputed, so it stays 144 unless
    // the change sets it.
    return [change] {
        DcFile f = dcFile();
        change(f.metadata);
        return vrb(f.metadata, f.payload);
    };
}

// The unfilled format strings of the errors. They have to be defined before CHECKS, which copies
// them during its initialisation; objects of one source file are initialised in the order they are
// written.
const std::string CONTENT = "resource content invalid: {0}";
const std::string MALFORMED = "json malformed: {0}";

// Each row is one file and its expected outcome. A row with one fault tests a single check, while
// a row with two, such as SizeBeforeProtocol, fixes which check comes first. Some rows pass on
// purpose: a size given as text counts as absent, whereas a negative or fractional number is
// refused.
const CheckCase CHECKS[] = {
    {"NoSeparator", [] { return std::string("{}"); }, false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "missing metadata/payload separator (0x00): not a valid 'With Header' (.vrb) file"},
    {"EmptyBytes", [] { return std::string(); }, false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "missing metadata/payload separator (0x00): not a valid 'With Header' (.vrb) file"},
    {"MalformedJson", [] { return std::string("{\"a\":", 5) + '\0'; }, false, ErrorCodeEnum::JSON_MALFORMED, MALFORMED,
     ""},
    {"NotAnObject", [] { return std::string("[1]") + '\0'; }, false, ErrorCodeEnum::JSON_OBJECT_EXPECTED,
     "json object expected", ""},
    {"SizeMismatchPayloadFirst", dcWith([](json::object& m) { m["size"] = 12; }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "payload size 144 does not match the declared size 12"},
    {"SizeAsTextIgnored", dcWith([](json::object& m) { m["size"] = "12"; }), false, ErrorCodeEnum::NONE, "", ""},
    {"SizeNegative", dcWith([](json::object& m) { m["size"] = -144; }), false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID,
     CONTENT, "'size' is not a whole number from 0 to 18446744073709551615"},
    {"SizeFractional", dcWith([](json::object& m) { m["size"] = 143.5; }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "'size' is not a whole number from 0 to 18446744073709551615"},
    {"SizeBeforeProtocol", dcWith([](json::object& m) {
         // Both entries are wrong here, and the expected error names the size, which proves that
         // it is compared before the protocol version.
         m["size"] = 1;
         m["workstation_info"].as_object()["protocol_version"] = 13;
     }),
     false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "payload size 144 does not match the declared size 1"},
    {"NoSizeIsFine", dcWith([](json::object& m) { m.erase("size"); }), false, ErrorCodeEnum::NONE, "", ""},
    {"MissingWorkstationInfo", dcWith([](json::object& m) { m.erase("workstation_info"); }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "missing workstation_info: cannot verify the protocol version"},
    {"ProtocolVersionAsText",
     dcWith([](json::object& m) { m["workstation_info"].as_object()["protocol_version"] = "12"; }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "missing workstation_info.protocol_version: cannot verify the protocol version"},
    {"ProtocolVersion13", dcWith([](json::object& m) { m["workstation_info"].as_object()["protocol_version"] = 13; }),
     false, ErrorCodeEnum::PROTOCOL_VERSION_MISMATCH, "protocol version mismatch", ""},
    {"ProtocolVersion11", dcWith([](json::object& m) { m["workstation_info"].as_object()["protocol_version"] = 11; }),
     false, ErrorCodeEnum::NONE, "", ""},
    {"ProtocolVersion0", dcWith([](json::object& m) { m["workstation_info"].as_object()["protocol_version"] = 0; }),
     false, ErrorCodeEnum::NONE, "", ""},
    {"ProtocolVersion13Ignored",
     dcWith([](json::object& m) { m["workstation_info"].as_object()["protocol_version"] = 13; }), true,
     ErrorCodeEnum::NONE, "", ""},
    {"MissingWorkstationInfoIgnored", dcWith([](json::object& m) { m.erase("workstation_info"); }), true,
     ErrorCodeEnum::NONE, "", ""},
    {"MissingHeader", dcWith([](json::object& m) { m.erase("header"); }), false, ErrorCodeEnum::JSON_MALFORMED,
     MALFORMED, "resource metadata 'header' is missing or not an object"},
    {"HeaderIsArray", dcWith([](json::object& m) { m["header"] = json::array(); }), false,
     ErrorCodeEnum::JSON_MALFORMED, MALFORMED, "resource metadata 'header' is missing or not an object"},
    {"MissingDataHeader", dcWith([](json::object& m) { headerOf(m).erase("job_data_header"); }), false,
     ErrorCodeEnum::JSON_MALFORMED, MALFORMED, "'job_data_header' is missing or not an object"},
    {"JobInfoUnreadable", dcWith([](json::object& m) {
         // A job_info that is an object but cannot be converted is an error. One that is not an
         // object at all is accepted, as JobInfoThatIsNotAnObjectLeavesTheDefault shows.
         headerOf(m)["job_info"].as_object()["job_meta"] = json::object{{"k", 1}};
     }),
     false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "'job_info' could not be read: "},
    {"RowsFractional", dcWith([](json::object& m) { headerOf(m)["number_of_rows"] = 1.5; }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT,
     "'header.number_of_rows' is not a whole number from 0 to 18446744073709551615"},
    {"MissingSubType", dcWith([](json::object& m) { m.erase("sub_type"); }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "'sub_type' is missing or not a string"},
    {"LowerCaseSubType", dcWith([](json::object& m) { m["sub_type"] = "dataset_dc"; }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "unsupported dataset sub_type 'dataset_dc'"},
    // Saved to XML, the name would end the data table at the zero.
    {"ZeroCharacterInAColumnName", dcWith([](json::object& m) {
         // Replaces the name of the second column, voltage. The explicit length of 8 keeps the
         // zero and what follows it; without it the string would end after "volt".
         headerOf(m)["job_data_header"].as_object()["columns"].as_object()["dimensions"].as_array()[1] =
             std::string("volt\0age", 8);
     }),
     false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "a text under 'header' holds a zero character"},
    {"ZeroCharacterInAJobInfoKey",
     dcWith([](json::object& m) { headerOf(m)["job_info"].as_object()[std::string("me\0ta", 6)] = "x"; }), false,
     ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "a text under 'header' holds a zero character"},
    // Only what reaches the dataset counts.
    {"ZeroCharacterInTheNameIsFine", dcWith([](json::object& m) { m["name"] = std::string("a\0b", 3); }), false,
     ErrorCodeEnum::NONE, "", ""},
    {"MalformedImpedanceHeader", dcWith([](json::object& m) {
         // Switching the sub type makes the importer read the data header as an impedance header.
         // The payload remains that of the DC file, and the expected error concerns the header
         // alone.
         m["sub_type"] = "DATASET_AC";
         // Has the same top-level keys as the header in zeroFillFixture, but the impedance lists
         // the number 1 as a dimension where a text belongs.
         headerOf(m)["job_data_header"] = json::object{
             {"measurement_type", "EIS"},
             {"measurement_type_short", "EIS"},
             {"meta", json::object{{"dimensions", json::array()}, {"units", json::array()}}},
             {"impedances", json::array{json::object{{"dimensions", json::array{1}}, {"units", json::array{"Ohm"}}}}},
             {"paths", json::array()},
             {"async_paths", json::array()},
             {"potentiostats", json::array()}};
     }),
     false, ErrorCodeEnum::RESOURCE_CONTENT_INVALID, CONTENT, "'job_data_header' could not be read: "},
};

class VrbImportCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(VrbImportCheck, OutcomeInOrder) {
    const auto& c = GetParam();
    // The flag skips the protocol check as a whole: a version of 13 passes with it, and so does a
    // file without any workstation_info.
    const VrbImporter importer(c.ignoreProtocol);
    const auto imported = importer.importFromMemory(c.bytes());
    if (c.code == ErrorCodeEnum::NONE) {
        ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
        EXPECT_NE(*imported, nullptr);
        return;
    }
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().getErrorCodeEnum(), c.code);
    EXPECT_EQ(imported.error().getMessageFormatString(), c.message);
    // Cuts the actual reason to the length of the expected one. For "'job_info' could not be read:
    // " this leaves out the converter's own words.
    EXPECT_EQ(reasonOf(imported.error()).substr(0, c.reason.size()), c.reason);
    // A format without a placeholder has nothing to fill in, so the error must not carry
    // parameters either. MalformedJson is exempt: its format has {0}, and the parser's text is not
    // compared.
    if (c.reason.empty() && c.message.find("{0}") == std::string::npos) {
        EXPECT_TRUE(imported.error().getMessageParameters().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VrbImportCheck, testing::ValuesIn(CHECKS), ByRowName{});

TEST(VrbImporter, JobInfoThatIsNotAnObjectLeavesTheDefault) {
    DcFile f = dcFile();
    // A text in place of the object is not an error; the import succeeds and the dataset keeps a
    // default job info.
    headerOf(f.metadata)["job_info"] = "nothing";
    const auto imported = VrbImporter().importFromMemory(vrb(f.metadata, f.payload));
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ((*imported)->getJobInfo().status, JobStatusEnum::UNKNOWN);
    EXPECT_EQ((*imported)->getJobInfo().status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
}

TEST(VrbImporter, MetadataAndSeparatorOnly) {
    DcFile f = dcFile();
    // The declared size has to follow the empty payload. With 0 rows declared, the count is
    // derived from 0 bytes, which gives an empty dataset with its columns intact.
    f.metadata["size"] = 0;
    const auto imported = VrbImporter().importFromMemory(vrb(f.metadata, ""));
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    EXPECT_EQ((*imported)->getRowCount(), 0u);
}

// One importer object is used throughout, which shows that the setting is read at each import and
// can be turned back on and off between files.
TEST(VrbImporter, SettingCanBeChanged) {
    VrbImporter importer;
    EXPECT_FALSE(importer.getIgnoreProtocolVersionMismatch());
    importer.setIgnoreProtocolVersionMismatch(true);
    DcFile f = dcFile();
    f.metadata["workstation_info"].as_object()["protocol_version"] = 99;
    EXPECT_TRUE(importer.importFromMemory(vrb(f.metadata, f.payload)).has_value());
    importer.setIgnoreProtocolVersionMismatch(false);
    EXPECT_FALSE(importer.importFromMemory(vrb(f.metadata, f.payload)).has_value());
}

TEST(VrbImporter, TypeMismatchErrorValue) {
    EXPECT_EQ(reasonOf(VrbImporter::makeTypeMismatchError()),
              "imported dataset type does not match the requested type");
}

// ---- summaries and files ----

TEST(VrbImporter, SummaryComparesNothing) {
    // Each of these changes contradicts the payload or would be refused by an import, yet the
    // summary reports the values as they are declared.
    DcFile f = dcFile();
    f.metadata["size"] = 5;
    f.metadata["workstation_info"].as_object()["protocol_version"] = 40;
    headerOf(f.metadata)["number_of_rows"] = 7;
    f.metadata["sub_type"] = "OTHER";
    const auto info = VrbImporter().readFileInfoFromMemory(vrb(f.metadata, f.payload));
    ASSERT_TRUE(info.has_value()) << reasonOf(info.error());
    EXPECT_EQ(*info, (VrbFileInfo{40, "OTHER", 7, 5, "result 1"}));
    // An empty object is enough for a summary: absent entries keep the defaults of VrbFileInfo.
    const auto bare = VrbImporter().readFileInfoFromMemory(std::string("{}") + '\0');
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, VrbFileInfo{});
}

class VrbFiles : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name make the directory unique, so tests that run at the same time
        // in separate processes do not delete each other's files.
        dir_ = fs::temp_directory_path() / ("vrb_import_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run with the same process id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary that is destroyed at the end of this statement, so the bytes
        // are written out and the file is closed before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir_;
};

TEST_F(VrbFiles, ImportAndSummaryFromFile) {
    DcFile f = dcFile();
    const fs::path path = write("a.vrb", vrb(f.metadata, f.payload));
    const auto imported = VrbImporter().importFromFile(path);
    ASSERT_TRUE(imported.has_value()) << reasonOf(imported.error());
    EXPECT_EQ((*imported)->getRowCount(), SampleDatasets::trickyValues().size());
    const auto info = VrbImporter().readFileInfo(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->sub_type, "DATASET_DC");
    EXPECT_EQ(info->size, f.payload.size());
}

TEST_F(VrbFiles, SeparatorBeyondTheWindow) {
    DcFile f = dcFile();
    // 70000 characters push the separator past the 65536 bytes that a summary searches. A full
    // import has no such window and ignores the unknown entry.
    f.metadata["padding"] = std::string(70000, 'p');
    const fs::path path = write("late.vrb", vrb(f.metadata, f.payload));
    const auto info = VrbImporter().readFileInfo(path);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(reasonOf(info.error()),
              "no metadata/payload separator (0x00) within the first 65536 bytes: not a valid 'With Header' (.vrb) "
              "file");
    EXPECT_TRUE(VrbImporter().importFromFile(path).has_value());
}

TEST_F(VrbFiles, FileErrorsNameThePath) {
    const VrbImporter importer;
    const auto missing = importer.importFromFile(dir_ / "no.vrb");
    EXPECT_EQ(missing.error().getErrorCodeEnum(), ErrorCodeEnum::FILE_NOT_FOUND);
    EXPECT_EQ(reasonOf(missing.error()), (dir_ / "no.vrb").native());
    // A directory is reported like a missing file, although the path exists.
    EXPECT_EQ(importer.importFromFile(dir_).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_NOT_FOUND);
    const fs::path empty = write("empty.vrb", "");
    EXPECT_EQ(importer.importFromFile(empty).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_IS_EMPTY);
    EXPECT_EQ(importer.readFileInfo(empty).error().getErrorCodeEnum(), ErrorCodeEnum::FILE_IS_EMPTY);
    EXPECT_EQ(reasonOf(importer.readFileInfo(empty).error()), empty.native());
}

// ---- hostile sizes ----

// Runs `body` in a child process whose data segment may grow by at most `headroom` bytes beyond
// what it has when the child starts; true only when the child ran `body` to a true result. An
// allocation beyond the limit fails in the child (out of memory), never in the test process.
bool passesUnderMemoryLimit(const std::function<bool()>& body, std::uint64_t headroom) {
    // Writes out pending stdio output first, because the child would inherit a copy of the buffers
    // and could print it a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The child inherits the data of the test process, so the limit has to be measured here and
    // not assumed. The alarm ends a body that hangs after 60 seconds, which the parent sees as a
    // death by signal.
    if (child == 0) {
        ::alarm(60);
        std::uint64_t dataKb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            // The line reads "VmData:", blanks, a number and "kB". Seven characters are skipped,
            // and stoull passes over the blanks and stops at the unit.
            if (line.rfind("VmData:", 0) == 0) dataKb = std::stoull(line.substr(7));
        }
        const rlim_t limit = dataKb * 1024 + headroom;
        const rlimit rl{limit, limit};
        // A missing VmData entry leaves 0. Running without a limit would prove nothing, so this
        // ends as a failure. _exit skips exit handlers and static destructors, which belong to the
        // test process.
        if (dataKb == 0 || ::setrlimit(RLIMIT_DATA, &rl) != 0) ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // A failed fork or wait counts as not passed, so a true result means that the body really ran.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    // An exception that leaves the body ends the child through abort, a signal, so WIFEXITED is
    // false. The caller cannot tell this from a false result or a timeout.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 256 MiB of growth: ample for the small files built here, and far below what their declared sizes
// would take.
constexpr std::uint64_t LIMIT = 256ull << 20;

TEST(VrbHostileSizes, DeclaredRowsBeyondThePayloadAreRefused) {
    const bool ok = passesUnderMemoryLimit(
        [] {
            // The body builds its own data inside the child and returns a bool, because a failed
            // GoogleTest assertion in the child would not reach the parent's results.
            const EisDataset plain = eisWithoutWaveColumns(2);
            auto binary = eisDatasetToBinary(plain).value();
            json::object m =
                metadataFor("DATASET_AC", json::value_from(binary.header), 1ull << 40, binary.payload.size(), 12);
            const auto imported = VrbImporter().importFromMemory(vrb(m, binary.payload));
            // The payload holds 2 rows but 2^40 are declared. find() == 0 asks for a reason that
            // starts with this number; the rest of the text is left open.
            return !imported.has_value() &&
                   imported.error().getErrorCodeEnum() == ErrorCodeEnum::RESOURCE_CONTENT_INVALID &&
                   reasonOf(imported.error()).find("number_of_rows 1099511627776") == 0;
        },
        LIMIT);
    EXPECT_TRUE(ok);
}

TEST(VrbHostileSizes, HugeWaveSizesAreRefusedWithoutAllocatingThem) {
    const bool ok = passesUnderMemoryLimit(
        [] {
            const EisDataset dataset = EisFixtures::standardParts(3).build();
            auto binary = eisDatasetToBinary(dataset).value();
            // The wave_size meta column (the fifth) claims waves of 2^50 samples.
            const std::uint64_t rows = 3;
            const double huge = 1125899906842624.0;
            for (std::uint64_t r = 0; r < rows; ++r) {
                // The tables are stored column by column, so the fifth column starts after 4 * 3
                // values: row 0 lies at byte 96 and row 2 at byte 112. memcpy avoids writing a
                // double through a char pointer that may not be aligned for it.
                std::memcpy(binary.payload.data() + (4 * rows + r) * 8, &huge, 8);
            }
            json::object m =
                metadataFor("DATASET_AC", json::value_from(binary.header), rows, binary.payload.size(), 12);
            const auto imported = VrbImporter().importFromMemory(vrb(m, binary.payload));
            return !imported.has_value() &&
                   imported.error().getErrorCodeEnum() == ErrorCodeEnum::RESOURCE_CONTENT_INVALID;
        },
        LIMIT);
    EXPECT_TRUE(ok);
}

TEST(VrbHostileSizes, ManySyncPathsWithoutColumnsAreRefused) {
    const bool ok = passesUnderMemoryLimit(
        [] {
            // Every row names its own wave, and thousands of sync paths declare no column: one wave
            // slot per row and path would far outgrow the payload.
            constexpr std::size_t ROWS = 20000;
            constexpr std::size_t PATHS = 5000;
            LiveDataHeaderEis header;
            header.measurement_type = header.measurement_type_short = "EIS";
            header.columns = {EisFixtures::column("wave_id")};
            // 5000 paths * 20000 rows would give 100 million wave slots for a payload of 160000
            // bytes.
            header.paths.assign(PATHS, EisFixtures::path("P", "p", {}));
            std::string payload;
            for (std::size_t r = 0; r < ROWS; ++r) {
                const double id = static_cast<double>(r);
                payload.append(reinterpret_cast<const char*>(&id), sizeof id);
            }
            // Rows are declared as 0 and thus derived: 160000 bytes / (1 column * 8 bytes) =
            // 20000.
            json::object m = metadataFor("DATASET_AC", json::value_from(header), 0, payload.size(), 12);
            const auto imported = VrbImporter().importFromMemory(vrb(m, payload));
            return !imported.has_value() &&
                   reasonOf(imported.error()) ==
                       "5000 sync paths of 20000 rows need more waves than a payload of 160000 bytes can hold";
        },
        LIMIT);
    EXPECT_TRUE(ok);
}

// The smallest file that made the impedance decoder zero-fill a wave of 2^22 values (32 MiB) from a
// payload of two: one row, one sync path, wave 0 declared with that size. The same bytes, behind
// the fuzz target's mode byte, are a seed of the .vrb importer's fuzz corpus.
std::string zeroFillFixture() {
    std::string file =
        R"({"size":16,"workstation_info":{"protocol_version":12},"header":{"job_data_header":)"
        R"({"measurement_type":"","measurement_type_short":"","meta":{"dimensions":["wave_id","wave_size"],)"
        R"("units":["",""]},"impedances":[],"paths":[{}],"async_paths":[],"potentiostats":[]},"number_of_rows":1},)"
        R"("sub_type":"DATASET_AC"})";
    file.push_back('\0');
    // With a single row, each column holds one value: wave_id 0, then wave_size 4194304, which is
    // 2^22. Together they are the 16 bytes that the metadata declares as size.
    for (const double value : {0.0, 4194304.0}) file.append(reinterpret_cast<const char*>(&value), sizeof value);
    return file;
}

TEST(VrbHostileSizes, ASmallFileCannotDeclareAWaveFarBeyondItsPayload) {
    const std::string file = zeroFillFixture();
    ASSERT_LT(file.size(), 400u);
    const auto imported = VrbImporter().importFromMemory(file);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    EXPECT_EQ(reasonOf(imported.error()),
              "EIS result declares 1 waves of 4194304 values in all on each of 1 sync paths but its payload holds "
              "only 2 values");
    // The headroom of 16 MiB is half of the 32 MiB that the declared wave would fill, so the
    // import can only return its error here if it refuses before allocating the wave.
    EXPECT_TRUE(passesUnderMemoryLimit([&file] { return !VrbImporter().importFromMemory(file).has_value(); },
                                       std::uint64_t{16} << 20));
}

// Many sync paths without columns, one row whose wave index is high, waves of size 0: no value is
// declared, but every sync path would get a list for every wave index.
TEST(VrbHostileSizes, AHighWaveIndexOnManySyncPathsIsRefused) {
    const bool ok = passesUnderMemoryLimit(
        [] {
            constexpr std::size_t PATHS = 4000;
            constexpr std::size_t VALUES = 4000;
            LiveDataHeaderEis header;
            header.measurement_type = header.measurement_type_short = "EIS";
            header.columns = {EisFixtures::column("wave_id"), EisFixtures::column("wave_size")};
            header.paths.assign(PATHS, EisFixtures::path("P", "p", {}));
            std::vector<double> values(VALUES, 0.0);
            // The two columns of the one row take the first two values: wave index 3999 and wave
            // size 0. Indices 0 to 3999 mean 4000 waves per path, so 4000 paths would need 16
            // million lists, although no sample is declared.
            values[0] = static_cast<double>(VALUES - 1);  // the wave index of the one row
            // All 4000 values go into the payload, far more than the two the columns need, so the
            // refusal cannot be put down to a payload too short for its row.
            const std::string payload(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
            json::object m = metadataFor("DATASET_AC", json::value_from(header), 1, payload.size(), 12);
            const auto imported = VrbImporter().importFromMemory(vrb(m, payload));
            return !imported.has_value() &&
                   reasonOf(imported.error()) ==
                       "EIS result declares 4000 waves of 0 values in all on each of 4000 sync paths but its payload "
                       "holds only 4000 values";
        },
        std::uint64_t{64} << 20);
    EXPECT_TRUE(ok);
}

TEST(VrbHostileSizes, TheLimitCatchesARunawayAllocation) {
    // The harness itself: a body that allocates beyond the limit does not pass.
    EXPECT_FALSE(passesUnderMemoryLimit(
        [] {
            try {
                // Asks for 512 MiB against a headroom of 256 MiB. Filling with 'x' uses the
                // memory, and returning the size check makes the body true if the allocation
                // succeeds, which would fail the test.
                std::string big(LIMIT * 2, 'x');
                return big.size() == LIMIT * 2;
            } catch (const std::bad_alloc&) {
                return false;
            }
        },
        LIMIT));
}

}  // namespace
