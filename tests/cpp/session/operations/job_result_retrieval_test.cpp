/*
 * Runs JobResultRetrieval::getJobResultData against a session held in memory and checks what comes
 * back as a dataset, an error or an exception. Each test fills a StubSession with resources and
 * payloads, makes a FakeJob that carries only an id and options, and calls the retrieval once or
 * twice. The path under test goes from the job's id to the resource list, then to the first
 * resource of that job, its JSON header, the download and the decoding into a DC or AC dataset.
 * The stub records its calls, so the tests also see how far a retrieval got before it ended.
 * Tables of named rows cover the errors raised before the download and the payload sizes a DC
 * result may have.
 */
#include "session/operations/job_result_retrieval.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"

namespace json = boost::json;

namespace {

// ---- the steps over a session that answers from memory ----

struct StubResource {
    ResourceInfo info;
};

// Has no base class: the retrieval takes it as it is, so these three member functions, with these
// signatures, are all it needs from a session here. Renaming one or changing its parameters stops
// the tests from compiling.
struct StubSession {
    // Starts as a successful but empty list. Assigning std::unexpected makes the listing itself
    // fail.
    std::expected<std::vector<StubResource>, ErrorObject> list = std::vector<StubResource>{};
    std::map<std::string, std::string> payloads;  // by resource id
    // The default is no error, so downloads succeed unless a test sets one.
    ErrorObject downloadError;
    std::uint64_t protocolVersion = 12;

    // These records tell which steps a retrieval reached. They are never reset, so a test that
    // counts calls needs a fresh stub for each retrieval.
    int listCalls = 0;
    std::vector<std::string> downloaded;
    int versionCalls = 0;

    std::expected<std::vector<StubResource>, ErrorObject> getResourceList(ResourceTypeEnum type) {
        ++listCalls;
        EXPECT_EQ(type, ResourceTypeEnum::JOB_RESULT);
        return list;
    }
    // The retrieval is expected to pass a limit of 0 for each result it downloads. The id is
    // recorded before the error is looked at, so a failed download still counts as attempted.
    ErrorObject retrieveFullResource(StubResource& resource, std::string& out, std::size_t limit) {
        EXPECT_EQ(limit, 0u);
        downloaded.push_back(resource.info.resource_id);
        if (!downloadError.isNone()) return downloadError;
        // An id without an entry gives an empty payload and no error, because operator[] inserts
        // an empty string.
        out = payloads[resource.info.resource_id];
        return {};
    }
    std::uint64_t getDeviceProtocolVersion() {
        ++versionCalls;
        return protocolVersion;
    }
};

// Packs the values one after another in the machine's own representation, with no separators or
// count. At 8 bytes a value, three values make the 24 bytes that the DC refusals below speak of.
std::string doubles(std::initializer_list<double> values) {
    std::string bytes;
    for (double v : values) {
        char raw[sizeof v];
        std::memcpy(raw, &v, sizeof v);
        bytes.append(raw, sizeof v);
    }
    return bytes;
}

// Declares two columns and no "number_of_rows", so the row count follows from the payload unless a
// test adds one. The job id differs from the "job-42" of the job and its resource, which shows
// whose job information a dataset ends up with.
json::object dcHeader() {
    return json::parse(R"({"job_info": {"job_id": "job-from-header", "status": "FINISHED"},
        "job_data_header": {"measurement_type": "Cyclic Voltammetry", "measurement_type_short": "CV",
            "columns": {"dimensions": ["time", "voltage"], "units": ["s", "V"], "urns": ["", "MAIN:1:POT"]}}})")
        .as_object();
}

// Declares two rows of two values each, frequency and time, and no impedances, paths or
// potentiostats. A matching payload is thus 2 x 2 doubles, 32 bytes.
json::object acHeader() {
    return json::parse(R"({"job_info": {"job_id": "job-from-header"}, "number_of_rows": 2,
        "job_data_header": {"measurement_type": "Electrochemical Impedance Spectroscopy",
            "measurement_type_short": "EIS", "meta": {"dimensions": ["frequency", "time"], "units": ["Hz", "s"]},
            "impedances": [], "paths": [], "async_paths": [], "potentiostats": []}})")
        .as_object();
}

// The job id here is the one the retrieval matches against the job; the one inside the header
// plays no part in the choice.
StubResource resultResource(std::string id, std::string jobId, ResourceSubTypeEnum subType,
                            std::optional<json::value> header) {
    StubResource resource;
    resource.info.resource_id = std::move(id);
    resource.info.type = ResourceTypeEnum::JOB_RESULT;
    resource.info.sub_type = subType;
    resource.info.job_id = std::move(jobId);
    // Without a header the pointer keeps its default, which is a different case from a header that
    // is present but holds the wrong kind of JSON value.
    if (header) resource.info.header = std::make_shared<json::value>(std::move(*header));
    return resource;
}

// Stands for a job after its start, when the id is known. An empty id or "void" makes a job that
// never got one, as the failure table uses it.
FakeJob ranJob(std::string id = "job-42") {
    FakeJob job;
    job.info.job_id = std::move(id);
    return job;
}

TEST(JobResultRetrievalSteps, DcResultIsDecodedWithTheHeadersJobInfo) {
    StubSession session;
    // The first entry belongs to another job and must be passed over although it leads the list.
    // The other two both match, and their differing sub types would show if the later one were
    // taken.
    session.list = std::vector{resultResource("other", "job-41", ResourceSubTypeEnum::DATASET_AC, acHeader()),
                               resultResource("r1", "job-42", ResourceSubTypeEnum::DATASET_DC, dcHeader()),
                               resultResource("r2", "job-42", ResourceSubTypeEnum::DATASET_AC, acHeader())};
    // Values lie column by column, not row by row: with two columns, 0 and 1 are the times and 0.5
    // and 0.25 the voltages.
    session.payloads["r1"] = doubles({0, 1, 0.5, 0.25});
    FakeJob job = ranJob();
    const auto result = JobResultRetrieval::getJobResultData(session, job);
    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    const auto dc = std::dynamic_pointer_cast<DcDataset>(*result);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->getTracks(), (DcDataset::Tracks{{0, 1}, {0.5, 0.25}}));
    EXPECT_EQ(dc->getHeader().measurement_type_short, "CV");
    EXPECT_EQ(dc->getJobInfo().job_id, "job-from-header");
    EXPECT_EQ(session.downloaded, (std::vector<std::string>{"r1"}));  // the first of the job's resources
    // Decoding a DC result does not depend on the protocol version, so the device is not asked for
    // it.
    EXPECT_EQ(session.versionCalls, 0);
    EXPECT_EQ(job.info.job_id, "job-42");  // the job itself is not changed
}

TEST(JobResultRetrievalSteps, AcResultAsksForTheProtocolVersion) {
    for (const bool withRows : {true, false}) {
        StubSession session;
        json::object header = acHeader();
        // The 32 bytes of payload over two columns of 8-byte values come to 2 rows, the same count
        // the header declares when it is kept.
        if (!withRows) header.erase("number_of_rows");
        session.list = std::vector{resultResource("r1", "job-42", ResourceSubTypeEnum::DATASET_AC, header)};
        session.payloads["r1"] = doubles({10, 20, 0, 1});
        FakeJob job = ranJob();
        const auto result = JobResultRetrieval::getJobResultData(session, job);
        ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
        const auto eis = std::dynamic_pointer_cast<EisDataset>(*result);
        ASSERT_NE(eis, nullptr);
        // Without "number_of_rows" the rows follow from the payload length.
        EXPECT_EQ(eis->getFrequencies(), (std::vector<double>{10, 20})) << withRows;
        EXPECT_EQ(eis->getTimes(), (std::vector<double>{0, 1})) << withRows;
        EXPECT_EQ(eis->getJobInfo().job_id, "job-from-header");
        // The stub is new in each pass, so this is one question for each retrieval.
        EXPECT_EQ(session.versionCalls, 1);
    }
}

// One row of the failure table. The listed resource always belongs to "job-42", so a row with
// another job id finds no match.
struct FailureCase {
    const char* name;
    std::string jobId;
    bool discard = false;
    std::optional<json::value> header;  // of the job's resource; none for no header at all
    ResourceSubTypeEnum subType = ResourceSubTypeEnum::DATASET_DC;
    ErrorObject expected;
    // 0 marks the rows that must be refused from the job alone, before the session is asked for
    // anything.
    int listCalls = 1;
};

// GoogleTest finds this overload through the argument's type and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class JobResultRetrievalFailure : public testing::TestWithParam<FailureCase> {};

// No payload is set, as none of these rows may get as far as the download.
TEST_P(JobResultRetrievalFailure, GivesItsErrorWithoutDownloading) {
    const FailureCase& c = GetParam();
    StubSession session;
    session.list = std::vector{resultResource("r1", "job-42", c.subType, c.header)};
    FakeJob job = ranJob(c.jobId);
    job.options.discard_result_data = c.discard;
    const auto result = JobResultRetrieval::getJobResultData(session, job);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected) << result.error().getMessageFormatted();
    EXPECT_EQ(session.listCalls, c.listCalls);
    EXPECT_TRUE(session.downloaded.empty());
}

ErrorObject malformed(const char* reason) {
    return ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", std::string(reason));
}

// idNotFound("job", "void") reads "could not find job with job_id 'void'". An empty id still
// shows, as a pair of quotes.
ErrorObject idNotFound(const char* what, const std::string& id) {
    return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", std::string(what),
                       std::string("job_id"), id);
}

// Takes the header by value, so a row changes its own copy. Erasing a key that is absent does
// nothing.
json::object without(json::object header, const char* key) {
    header.erase(key);
    return header;
}

// Replaces the member, or adds it where the header has none, as with "number_of_rows" on a DC
// header.
json::object with(json::object header, const char* key, json::value value) {
    header[key] = std::move(value);
    return header;
}

// Rows run in the order in which a retrieval gets further: the job's id and options, the list, the
// header, the sub type. HeaderErrorBeforeSubType has two faults, a missing "job_data_header" and a
// sub type that is no dataset, and expects the header's error, which fixes the order of those two
// checks.
INSTANTIATE_TEST_SUITE_P(
    Table, JobResultRetrievalFailure,
    testing::Values(FailureCase{"NeverStarted", "", false, dcHeader(), ResourceSubTypeEnum::DATASET_DC,
                                idNotFound("job", ""), 0},
                    FailureCase{"RefusedStart", "void", false, dcHeader(), ResourceSubTypeEnum::DATASET_DC,
                                idNotFound("job", "void"), 0},
                    FailureCase{"DiscardedResult", "job-42", true, dcHeader(), ResourceSubTypeEnum::DATASET_DC,
                                ErrorObject(ErrorCodeEnum::RESULT_DATA_DISCARDED,
                                            "job result data is not available because 'discard_result_data' was set"),
                                0},
                    FailureCase{"NoResourceOfTheJob", "job-43", false, dcHeader(), ResourceSubTypeEnum::DATASET_DC,
                                idNotFound("job result resource", "job-43")},
                    FailureCase{"NoHeader", "job-42", false, std::nullopt, ResourceSubTypeEnum::DATASET_DC,
                                malformed("result data header is not an object")},
                    FailureCase{"HeaderNotAnObject", "job-42", false, json::array{1}, ResourceSubTypeEnum::DATASET_DC,
                                malformed("result data header is not an object")},
                    FailureCase{"NoJobInfo", "job-42", false, without(dcHeader(), "job_info"),
                                ResourceSubTypeEnum::DATASET_DC, malformed("result data header cannot be parsed")},
                    FailureCase{"JobInfoNotAnObject", "job-42", false, with(dcHeader(), "job_info", "x"),
                                ResourceSubTypeEnum::DATASET_DC, malformed("result data header cannot be parsed")},
                    FailureCase{"DataHeaderNotAnObject", "job-42", false, with(acHeader(), "job_data_header", nullptr),
                                ResourceSubTypeEnum::DATASET_AC, malformed("result data header cannot be parsed")},
                    FailureCase{"HeaderErrorBeforeSubType", "job-42", false, without(dcHeader(), "job_data_header"),
                                ResourceSubTypeEnum::DEFAULT, malformed("result data header cannot be parsed")},
                    FailureCase{"UnknownSubType", "job-42", false, dcHeader(), ResourceSubTypeEnum::VORLAN_QRA,
                                malformed("unknown or mismatching dataset type")}),
    ByRowName{});

// An error from the session must reach the caller unchanged, neither wrapped nor replaced by one
// of the retrieval's own.
TEST(JobResultRetrievalSteps, ListAndDownloadErrorsArePassedOn) {
    const ErrorObject lost(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer");
    {
        StubSession session;
        session.list = std::unexpected(lost);
        FakeJob job = ranJob();
        EXPECT_EQ(JobResultRetrieval::getJobResultData(session, job).error(), lost);
    }
    for (const auto subType : {ResourceSubTypeEnum::DATASET_DC, ResourceSubTypeEnum::DATASET_AC}) {
        StubSession session;
        session.list = std::vector{resultResource(
            "r1", "job-42", subType, subType == ResourceSubTypeEnum::DATASET_DC ? dcHeader() : acHeader())};
        session.downloadError = ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out");
        FakeJob job = ranJob();
        EXPECT_EQ(JobResultRetrieval::getJobResultData(session, job).error(), session.downloadError);
        // Holds for AC too: the version is asked for only after the download has succeeded, so a
        // failed one costs no further call.
        EXPECT_EQ(session.versionCalls, 0);
    }
}

// A DC result is stored whole: its payload is its declared rows of its columns, exactly, or without
// a row count a whole number of rows; a payload cut short must not slide values into the wrong
// column.
struct DcShapeCase {
    const char* name;
    std::optional<std::uint64_t> rows;  // "number_of_rows" of the header; none for none
    std::string payload;
    const char* refusal;  // null: the tracks below
    // One vector for each column, in the header's order. Left empty where a refusal is expected,
    // since it is not compared then.
    DcDataset::Tracks tracks;
};

void PrintTo(const DcShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class JobResultDcShape : public testing::TestWithParam<DcShapeCase> {};

TEST_P(JobResultDcShape, PayloadHoldsExactlyTheDeclaredRows) {
    const DcShapeCase& c = GetParam();
    StubSession session;
    json::object header = dcHeader();
    // The base header has no row count, so a row with nullopt tests the header without the member,
    // not with a null in it.
    if (c.rows) header["number_of_rows"] = *c.rows;
    session.list = std::vector{resultResource("r1", "job-42", ResourceSubTypeEnum::DATASET_DC, header)};
    session.payloads["r1"] = c.payload;
    FakeJob job = ranJob();
    const auto result = JobResultRetrieval::getJobResultData(session, job);
    if (c.refusal != nullptr) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                                              std::string(c.refusal)))
            << result.error().getMessageFormatted();
        // A refused result holds no dataset, so the checks below must not run.
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    const auto dc = std::dynamic_pointer_cast<DcDataset>(*result);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->getTracks(), c.tracks);
}

// A row here takes 2 columns x 8 bytes = 16 bytes. Two declared rows need 32 bytes, so 24 are
// refused, and so are 32 bytes for one declared row. A count of 0 is treated like a missing one:
// 16 bytes then give one row. Without a count, 24 bytes are one and a half rows and are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, JobResultDcShape,
    testing::Values(DcShapeCase{"DeclaredRowsFillThePayload", 2, doubles({0, 1, 10, 11}), nullptr, {{0, 1}, {10, 11}}},
                    DcShapeCase{
                        "NoRowCountWholeRows", std::nullopt, doubles({0, 1, 10, 11}), nullptr, {{0, 1}, {10, 11}}},
                    DcShapeCase{"ZeroRowsMeansDerived", 0, doubles({0, 10}), nullptr, {{0}, {10}}},
                    // Read as one row, this was time 0 and voltage 1.
                    DcShapeCase{"PayloadShortOfTheDeclaredRows",
                                2,
                                doubles({0, 1, 10}),
                                "DC payload of 24 bytes does not hold the declared 2 rows of 2 columns",
                                {}},
                    DcShapeCase{"PayloadBeyondTheDeclaredRows",
                                1,
                                doubles({0, 1, 10, 11}),
                                "DC payload of 32 bytes does not hold the declared 1 rows of 2 columns",
                                {}},
                    DcShapeCase{"NoRowCountPartOfARow",
                                std::nullopt,
                                doubles({0, 1, 10}),
                                "DC payload of 24 bytes is not a whole number of rows of 2 columns",
                                {}}),
    ByRowName{});

// Tells two kinds of bad row count apart: a JSON number with a fraction throws out of the
// retrieval instead of coming back as an error, while a value that is no number is ignored.
TEST(JobResultRetrievalSteps, RowCountThatIsNotAWholeNumberThrows) {
    StubSession session;
    session.list = std::vector{
        resultResource("r1", "job-42", ResourceSubTypeEnum::DATASET_AC, with(acHeader(), "number_of_rows", 2.5))};
    FakeJob job = ranJob();
    EXPECT_THROW(JobResultRetrieval::getJobResultData(session, job), boost::system::system_error);
    // A row count of another kind counts as none.
    session.list = std::vector{
        resultResource("r1", "job-42", ResourceSubTypeEnum::DATASET_AC, with(acHeader(), "number_of_rows", "2"))};
    // The string is not read as a count, so the 2 rows come from the payload: 32 bytes over two
    // columns of 8 bytes.
    session.payloads["r1"] = doubles({10, 20, 0, 1});
    const auto result = JobResultRetrieval::getJobResultData(session, job);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)->getRowCount(), 2u);
}

// 2^40 rows of two 8-byte values would be 2^44 bytes, 16 TiB, against the 32 bytes received. The
// declared count must be held against the payload before memory is set aside for it, or the test
// would fail on the allocation instead of getting an error.
TEST(JobResultRetrievalSteps, AcResultDeclaringFarMoreRowsThanItsPayloadHoldsIsRefused) {
    StubSession session;
    session.list = std::vector{resultResource("r1", "job-42", ResourceSubTypeEnum::DATASET_AC,
                                              with(acHeader(), "number_of_rows", std::uint64_t{1} << 40))};
    session.payloads["r1"] = doubles({10, 20, 0, 1});
    FakeJob job = ranJob();
    const auto result = JobResultRetrieval::getJobResultData(session, job);
    ASSERT_FALSE(result.has_value());
    // Compares the code alone, so the wording of the AC refusal is free to change, unlike that of
    // the DC refusals above.
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
}

}  // namespace
