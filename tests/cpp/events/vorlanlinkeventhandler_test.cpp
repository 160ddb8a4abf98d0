/*
 * Feeds JSON events to the handlers made by the factories of VorlanLinkEventHandler and checks
 * what reaches the script's callback. Each table-driven test makes a handler whose callback
 * records its arguments in local optionals or vectors, checks the event type, sends one event
 * through the raw callback and compares the record with the table row. An optional left empty
 * means that the callback was not called, which is the expected outcome for events with missing or
 * mistyped fields. Live data rows differ: a malformed row or value inside the data array raises an
 * error. Markers in the event texts are replaced by shared job information or header text before
 * parsing.
 */
#include "events/vorlanlinkeventhandler.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace json = boost::json;

namespace {

using Rows = std::vector<std::vector<double>>;

// The text must be a complete JSON object by now. A marker that was not replaced makes json::parse
// throw, so a mistake in a table row shows up as an exception and not as a silent handler.
json::object event(std::string_view text) {
    return json::parse(text).as_object();
}

// Invokes the raw callback directly, with no session involved. The tests read their recorded
// values right after this returns, so they rely on the script's callback having run within the
// call.
void call(const std::shared_ptr<VorlanLinkEventHandler>& handler, std::string_view text) {
    (*handler->getRawCallback())(event(text));
}

auto withName() {
    return ByRowName{};
}

// The job id here is the one the tests expect back, so changing it means changing their
// comparisons too.
constexpr const char* JOB_INFO = R"({"job_id":"job-0001","status":"RUNNING","status_detail":"NOT_FINISHED"})";

// Replaces only the first marker; the 5 is the length of "$INFO". Text without the marker comes
// back unchanged, which lets rows with missing or mistyped job information take the same path. For
// example, {"job_info":$INFO} becomes {"job_info":{"job_id":"job-0001",...}}.
std::string withJobInfo(std::string text) {
    const auto at = text.find("$INFO");
    if (at != std::string::npos) text.replace(at, 5, JOB_INFO);
    return text;
}

// ---- JOB_STATUS_UPDATE ----------------------------------------------------------------------

struct StatusCase {
    const char* name;
    // May contain the unquoted $INFO marker, so it is not valid JSON until withJobInfo has run.
    const char* event;
    std::optional<JobStatusEnum> expected;  // none: the script's callback is not called
};

class JobStatusUpdateFactory : public ::testing::TestWithParam<StatusCase> {};

TEST_P(JobStatusUpdateFactory, MapsTheStatusNameOrStaysSilent) {
    // Starts empty, which keeps "not called" apart from a call with JobStatusEnum::UNKNOWN.
    std::optional<JobStatusEnum> seen;
    std::string jobId;
    auto handler = VorlanLinkEventHandler::makeJobStatusUpdateEventHandler([&](JobStatusEnum s, const JobInfo& info) {
        seen = s;
        jobId = info.job_id;
    });
    EXPECT_EQ(handler->getType(), EventTypeEnum::JOB_STATUS_UPDATE);
    call(handler, withJobInfo(GetParam().event));
    // One comparison covers both outcomes: two empty optionals are equal, and a value equals only
    // the same status.
    EXPECT_EQ(seen, GetParam().expected);
    if (seen) {
        EXPECT_EQ(jobId, "job-0001");
    }
}

// The name match is case-sensitive: "running" still calls the script, but with UNKNOWN. A status
// of the wrong JSON type, such as 2, or job information that is missing or not an object
// suppresses the call altogether.
INSTANTIATE_TEST_SUITE_P(
    Events, JobStatusUpdateFactory,
    ::testing::Values(StatusCase{"Running", R"({"new_status":"RUNNING","job_info":$INFO})", JobStatusEnum::RUNNING},
                      StatusCase{"Deleted", R"({"new_status":"DELETED","job_info":$INFO})", JobStatusEnum::DELETED},
                      StatusCase{"UnknownNameGivesUnknown", R"({"new_status":"running","job_info":$INFO})",
                                 JobStatusEnum::UNKNOWN},
                      StatusCase{"StatusNotString", R"({"new_status":2,"job_info":$INFO})", std::nullopt},
                      StatusCase{"NoJobInfo", R"({"new_status":"RUNNING"})", std::nullopt},
                      StatusCase{"JobInfoNotObject", R"({"new_status":"RUNNING","job_info":[]})", std::nullopt}),
    withName());

// ---- MESSAGE_FROM_JOB -----------------------------------------------------------------------

struct JobLogCase {
    const char* name;
    const char* event;
    bool called;
    // Compared only when called is true; in the other rows it just fills the field.
    LogSeverityEnum severity;
};

class JobLogMessageFactory : public ::testing::TestWithParam<JobLogCase> {};

TEST_P(JobLogMessageFactory, NeedsAllFourTextsAndMapsTheSeverity) {
    std::vector<std::string> seen;
    // Doubles as the sign that the callback ran, since the vector of texts alone would not tell a
    // missing call clearly.
    std::optional<LogSeverityEnum> severity;
    auto handler = VorlanLinkEventHandler::makeJobLogMessageEventHandler(
        [&](const std::string& id, LogSeverityEnum s, const std::string& at, const std::string& text) {
            // Stored as id, time, text, the order of the callback's arguments without the
            // severity. The expected vector below has to follow it, and a swap of two texts in the
            // factory would show.
            seen = {id, at, text};
            severity = s;
        });
    EXPECT_EQ(handler->getType(), EventTypeEnum::MESSAGE_FROM_JOB);
    call(handler, GetParam().event);
    // Has to be an ASSERT: if a call was expected and none came, the test must stop before the
    // empty optional is dereferenced.
    ASSERT_EQ(severity.has_value(), GetParam().called);
    if (GetParam().called) {
        EXPECT_EQ(*severity, GetParam().severity);
        EXPECT_EQ(seen, (std::vector<std::string>{"j1", "2024-01-01T00:00:00", "hello"}));
    }
}

// An unknown severity name does not lose the message: "FATAL" arrives as DEBUG with its texts
// intact. A missing job_id, a date_time that is a number, or a message that is plain text instead
// of an object means no call. Rows that expect a call must use the texts j1, 2024-01-01T00:00:00
// and hello, because the test compares with these fixed values.
INSTANTIATE_TEST_SUITE_P(
    Events, JobLogMessageFactory,
    ::testing::Values(
        JobLogCase{
            "Warning",
            R"({"message":{"severity":"WARNING","message":"hello","job_id":"j1","date_time":"2024-01-01T00:00:00"}})",
            true, LogSeverityEnum::WARNING},
        JobLogCase{
            "UnknownSeverityIsDebug",
            R"({"message":{"severity":"FATAL","message":"hello","job_id":"j1","date_time":"2024-01-01T00:00:00"}})",
            true, LogSeverityEnum::DEBUG},
        JobLogCase{"NoJobId", R"({"message":{"severity":"WARNING","message":"hello","date_time":"x"}})", false,
                   LogSeverityEnum::DEBUG},
        JobLogCase{"DateTimeNotString",
                   R"({"message":{"severity":"WARNING","message":"hello","job_id":"j1","date_time":5}})", false,
                   LogSeverityEnum::DEBUG},
        JobLogCase{"MessageNotObject", R"({"message":"hello"})", false, LogSeverityEnum::DEBUG}),
    withName());

// ---- MESSAGE_FROM_SERVER --------------------------------------------------------------------

struct LogCase {
    const char* name;
    const char* event;
    bool called;
    // Has a meaning only in rows that expect a call.
    LogSeverityEnum severity;
};

class LogMessageFactory : public ::testing::TestWithParam<LogCase> {};

// Server messages carry no job id, so the callback gets three arguments, and a message without
// job_id is complete here, whereas the job message factory rejects it.
TEST_P(LogMessageFactory, NeedsThreeTextsAndMapsTheSeverity) {
    std::vector<std::string> seen;
    std::optional<LogSeverityEnum> severity;
    auto handler = VorlanLinkEventHandler::makeLogMessageEventHandler(
        [&](LogSeverityEnum s, const std::string& at, const std::string& text) {
            seen = {at, text};
            severity = s;
        });
    EXPECT_EQ(handler->getType(), EventTypeEnum::MESSAGE_FROM_SERVER);
    call(handler, GetParam().event);
    ASSERT_EQ(severity.has_value(), GetParam().called);
    if (GetParam().called) {
        EXPECT_EQ(*severity, GetParam().severity);
        EXPECT_EQ(seen, (std::vector<std::string>{"now", "disk low"}));
    }
}

// Shows the line between an unknown value and a wrong type: "warning" in lower case is a string
// without a match and arrives as DEBUG, while the number 1 is no severity text at all and the
// callback stays silent.
INSTANTIATE_TEST_SUITE_P(
    Events, LogMessageFactory,
    ::testing::Values(LogCase{"Critical",
                              R"({"message":{"severity":"CRITICAL_ERROR","message":"disk low","date_time":"now"}})",
                              true, LogSeverityEnum::CRITICAL_ERROR},
                      LogCase{"Message", R"({"message":{"severity":"MESSAGE","message":"disk low","date_time":"now"}})",
                              true, LogSeverityEnum::MESSAGE},
                      LogCase{"LowerCaseSeverityIsDebug",
                              R"({"message":{"severity":"warning","message":"disk low","date_time":"now"}})", true,
                              LogSeverityEnum::DEBUG},
                      LogCase{"SeverityNotString",
                              R"({"message":{"severity":1,"message":"disk low","date_time":"now"}})", false,
                              LogSeverityEnum::DEBUG},
                      LogCase{"NoMessage", R"({"type":"MESSAGE_FROM_SERVER"})", false, LogSeverityEnum::DEBUG}),
    withName());

// ---- JOB_DONE and LIVE_DATA_FINISHED ----------------------------------------------------------

struct JobInfoCase {
    const char* name;
    const char* event;
    bool called;
};

class JobInfoFactories : public ::testing::TestWithParam<JobInfoCase> {};

// Runs every row through both factories, since they take the same kind of callback and read the
// same field. The braced list needs both pairs to have one type, so this loop compiles only while
// the two factories share a signature.
TEST_P(JobInfoFactories, ReadTheJobInformationOrStaySilent) {
    for (auto [factory, type] :
         {std::pair{&VorlanLinkEventHandler::makeJobDoneEventHandler, EventTypeEnum::JOB_DONE},
          std::pair{&VorlanLinkEventHandler::makeLiveDataFinishedEventHandler, EventTypeEnum::LIVE_DATA_FINISHED}}) {
        // Declared inside the loop so that the second factory starts with an empty record and
        // cannot pass on the first one's result.
        std::optional<std::string> jobId;
        auto handler = factory([&](const JobInfo& info) { jobId = info.job_id; });
        EXPECT_EQ(handler->getType(), type);
        call(handler, withJobInfo(GetParam().event));
        EXPECT_EQ(jobId.has_value(), GetParam().called);
        if (jobId) {
            EXPECT_EQ(*jobId, "job-0001");
        }
    }
}

// These texts also go to the LIVE_DATA_FINISHED handler, although some say "type":"JOB_DONE". The
// handler must therefore not depend on the type in the event, and extra fields such as request_id
// must not disturb it either.
INSTANTIATE_TEST_SUITE_P(Events, JobInfoFactories,
                         ::testing::Values(JobInfoCase{"EventObject", R"({"type":"JOB_DONE","job_info":$INFO})", true},
                                           JobInfoCase{"WholeJobDoneMessage",
                                                       R"({"type":"JOB_DONE","request_id":"r","job_info":$INFO})",
                                                       true},
                                           JobInfoCase{"NoJobInfo", R"({"type":"JOB_DONE"})", false},
                                           JobInfoCase{"JobInfoNotObject", R"({"job_info":"job-0001"})", false}),
                         withName());

// ---- LIVE_DATA_HEADER and LIVE_DATA_HEADER_EIS -----------------------------------------------

struct HeaderCase {
    const char* name;
    // May contain $HEADER and $INFO. The header marker lets the DC and the EIS suite share this
    // struct, each filling in its own header text.
    const char* event;
    bool called;
};

// Dimensions, units and urns are parallel arrays with one entry each, so they describe a single
// column, the count the test checks.
constexpr const char* DC_HEADER = R"({"measurement_type":"Cyclic Voltammetry","measurement_type_short":"CV",)"
                                  R"("columns":{"dimensions":["time"],"units":["s"],"urns":["u:t"]}})";

// Fills in both markers as text; the 7 is the length of "$HEADER". A row that lacks either marker
// passes that step unchanged, so "header":[] reaches the factory as an array.
std::string withHeader(std::string text, std::string_view header) {
    const auto at = text.find("$HEADER");
    if (at != std::string::npos) text.replace(at, 7, header);
    return withJobInfo(std::move(text));
}

class LiveDataHeaderFactory : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(LiveDataHeaderFactory, NeedsHeaderAndJobInformationObjects) {
    std::optional<LiveDataHeader> seen;
    auto handler =
        VorlanLinkEventHandler::makeLiveDataHeaderEventHandler([&](const LiveDataHeader& header, const JobInfo& info) {
            seen = header;
            // Runs only if the callback is called, so it adds nothing for the silent rows; the
            // check of seen below decides whether a call was due.
            EXPECT_EQ(info.job_id, "job-0001");
        });
    EXPECT_EQ(handler->getType(), EventTypeEnum::LIVE_DATA_HEADER);
    call(handler, withHeader(GetParam().event, DC_HEADER));
    ASSERT_EQ(seen.has_value(), GetParam().called);
    if (seen) {
        EXPECT_EQ(seen->measurement_type_short, "CV");
        ASSERT_EQ(seen->columns.size(), 1u);
    }
}

// Each row breaks one of the two objects and leaves the other intact where it is present, so a
// silent result can be traced to a single cause. Both must be objects: 1 as job information or []
// as header is treated like a missing field.
INSTANTIATE_TEST_SUITE_P(Events, LiveDataHeaderFactory,
                         ::testing::Values(HeaderCase{"Both", R"({"header":$HEADER,"job_info":$INFO})", true},
                                           HeaderCase{"NoJobInfo", R"({"header":$HEADER})", false},
                                           HeaderCase{"JobInfoNotObject", R"({"header":$HEADER,"job_info":1})", false},
                                           HeaderCase{"HeaderNotObject", R"({"header":[],"job_info":$INFO})", false},
                                           HeaderCase{"NoHeader", R"({"job_info":$INFO})", false}),
                         withName());

class LiveDataHeaderEisFactory : public ::testing::TestWithParam<HeaderCase> {};

// Unlike the DC header, the columns stand under "meta" and have no urns. The single frequency
// entry is what the test later counts in columns, and the four empty lists show that a header
// without impedances, paths or potentiostats is still accepted.
constexpr const char* EIS_HEADER =
    R"({"measurement_type":"Electrochemical Impedance Spectroscopy","measurement_type_short":"EIS",)"
    R"("meta":{"dimensions":["frequency"],"units":["Hz"]},"impedances":[],"paths":[],"async_paths":[],)"
    R"("potentiostats":[]})";

// The callback ignores the job information, yet the event must contain it: the row without
// job_info expects no call.
TEST_P(LiveDataHeaderEisFactory, NeedsHeaderAndJobInformationObjects) {
    std::optional<LiveDataHeaderEis> seen;
    auto handler = VorlanLinkEventHandler::makeLiveDataHeaderEisEventHandler(
        [&](const LiveDataHeaderEis& header, const JobInfo&) { seen = header; });
    EXPECT_EQ(handler->getType(), EventTypeEnum::LIVE_DATA_HEADER_EIS);
    call(handler, withHeader(GetParam().event, EIS_HEADER));
    ASSERT_EQ(seen.has_value(), GetParam().called);
    if (seen) {
        EXPECT_EQ(seen->measurement_type_short, "EIS");
        EXPECT_EQ(seen->columns.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, LiveDataHeaderEisFactory,
                         ::testing::Values(HeaderCase{"Both", R"({"header":$HEADER,"job_info":$INFO})", true},
                                           HeaderCase{"NoJobInfo", R"({"header":$HEADER})", false},
                                           HeaderCase{"HeaderNotObject", R"({"header":"x","job_info":$INFO})", false}),
                         withName());

// ---- LIVE_DATA_ROWS -------------------------------------------------------------------------

struct RowsCase {
    const char* name;
    const char* event;
    // Empty when the callback must not run, whether the event is ignored or raises an error.
    std::optional<Rows> expected;
    // Set only for rows where the raw callback must throw; it names the Boost.JSON error whose
    // code the exception has to carry.
    std::optional<json::error> raised;
};

class LiveDataRowsFactory : public ::testing::TestWithParam<RowsCase> {};

TEST_P(LiveDataRowsFactory, ConvertsNonEmptyDataOrRaises) {
    std::optional<Rows> seen;
    auto handler = VorlanLinkEventHandler::makeLiveDataRowsEventHandler([&](const Rows& rows) { seen = rows; });
    EXPECT_EQ(handler->getType(), EventTypeEnum::LIVE_DATA_ROWS);
    if (GetParam().raised) {
        try {
            call(handler, GetParam().event);
            FAIL() << "no error raised";
        } catch (const boost::system::system_error& e) {
            // The event text is parsed inside the same try block, so catching a system_error is
            // not enough. Comparing the code tells the expected conversion error from a syntax
            // error in the table row.
            EXPECT_EQ(e.code(), json::make_error_code(*GetParam().raised));
        }
    } else {
        call(handler, GetParam().event);
    }
    // Checked after an expected exception as well: the script must not have received part of the
    // data before the error was raised.
    EXPECT_EQ(seen, GetParam().expected);
}

// Integers are converted to double. 18446744073709551615 is the largest unsigned 64-bit value, too
// large for a signed integer, so it covers the unsigned branch; double rounds it to 2 to the power
// of 64, and the expected literal rounds the same way. An empty row inside the data is kept, but
// an empty data array gives no call. A data field that is no array is ignored, whereas a bad
// element within the array raises an error.
INSTANTIATE_TEST_SUITE_P(
    Events, LiveDataRowsFactory,
    ::testing::Values(RowsCase{"IntegerDoubleAndEmptyRow", R"({"data":[[1,2.5],[]]})", Rows{{1.0, 2.5}, {}},
                               std::nullopt},
                      RowsCase{"NegativeAndLargeIntegers", R"({"data":[[-3,18446744073709551615]]})",
                               Rows{{-3.0, 18446744073709551615.0}}, std::nullopt},
                      RowsCase{"EmptyData", R"({"data":[]})", std::nullopt, std::nullopt},
                      RowsCase{"NoData", R"({"type":"LIVE_DATA_ROWS"})", std::nullopt, std::nullopt},
                      RowsCase{"DataNotArray", R"({"data":{}})", std::nullopt, std::nullopt},
                      RowsCase{"RowNotArray", R"({"data":[1]})", std::nullopt, json::error::not_array},
                      RowsCase{"ValueNotNumber", R"({"data":[[1,"x"]]})", std::nullopt, json::error::not_number}),
    withName());

// ---- LIVE_DATA_ROW_EIS ----------------------------------------------------------------------

struct RowEisCase {
    const char* name;
    const char* event;
    bool called;
};

class LiveDataRowEisFactory : public ::testing::TestWithParam<RowEisCase> {};

// Meta values decide whether a row is passed on: with the meta list missing or empty, the script
// hears nothing, even if the other lists are present.
TEST_P(LiveDataRowEisFactory, PassesOnlyRowsWithMetaValues) {
    std::optional<LiveDataRowEis> seen;
    auto handler =
        VorlanLinkEventHandler::makeLiveDataRowEisEventHandler([&](const LiveDataRowEis& row) { seen = row; });
    EXPECT_EQ(handler->getType(), EventTypeEnum::LIVE_DATA_ROW_EIS);
    call(handler, GetParam().event);
    ASSERT_EQ(seen.has_value(), GetParam().called);
    if (seen) {
        // The event has the integer 1000, so this also checks the conversion to double.
        EXPECT_EQ(seen->getMeta(), std::vector<double>{1000.0});
    }
}

// A paths field of the wrong type drops the whole row silently, even though its meta list is
// filled. This differs from LIVE_DATA_ROWS, where a bad element raises an error, so a caller gets
// no exception here.
INSTANTIATE_TEST_SUITE_P(
    Events, LiveDataRowEisFactory,
    ::testing::Values(
        RowEisCase{"Complete",
                   R"({"type":"LIVE_DATA_ROW_EIS","impedances":[[1,2]],"paths":[],"paths_waves":[],"async_paths":[],)"
                   R"("potentiostats":[],"meta":[1000]})",
                   true},
        RowEisCase{"NoMeta", R"({"impedances":[],"paths":[],"paths_waves":[],"async_paths":[],"potentiostats":[]})",
                   false},
        RowEisCase{"EmptyMeta",
                   R"({"impedances":[],"paths":[],"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":[]})",
                   false},
        RowEisCase{"PathsAsObject",
                   R"({"impedances":[],"paths":{},"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":[1]})",
                   false}),
    withName());

// ---- LIVE_DATA_WAVES ------------------------------------------------------------------------

struct WavesCase {
    const char* name;
    const char* event;
    bool called;
};

class LiveDataWaveFactory : public ::testing::TestWithParam<WavesCase> {};

// An offset alone is not enough: the callback runs only when paths_waves has at least one entry.
TEST_P(LiveDataWaveFactory, PassesOnlyChunksWithWaves) {
    std::optional<LiveDataWavesEis> seen;
    auto handler = VorlanLinkEventHandler::makeLiveDataWaveEventHandler([&](const LiveDataWavesEis& w) { seen = w; });
    EXPECT_EQ(handler->getType(), EventTypeEnum::LIVE_DATA_WAVES);
    call(handler, GetParam().event);
    ASSERT_EQ(seen.has_value(), GetParam().called);
    if (seen) {
        // The offset and the waves come from the single row that expects a call, so a further such
        // row would need the same values or fields of its own in WavesCase.
        EXPECT_EQ(seen->getOffset(), 4u);
        EXPECT_EQ(seen->getWaves(), (Rows{{0.5}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Events, LiveDataWaveFactory,
                         ::testing::Values(WavesCase{"Chunk", R"({"paths_waves":[[0.5]],"offset":4})", true},
                                           WavesCase{"NoWaves", R"({"offset":4})", false},
                                           WavesCase{"EmptyWaves", R"({"paths_waves":[],"offset":4})", false}),
                         withName());

// ---- the handler object itself --------------------------------------------------------------

TEST(VorlanLinkEventHandler, HandsOutTheSameRawCallbackEveryTime) {
    auto handler = VorlanLinkEventHandler::makeJobDoneEventHandler([](const JobInfo&) {});
    // Compares the shared pointers, not the behaviour of the functions, so a handler that built a
    // new callback on each request would fail.
    EXPECT_EQ(handler->getRawCallback(), handler->getRawCallback());
    // Needed beside the check above, because two null pointers would also compare equal.
    EXPECT_NE(handler->getRawCallback(), nullptr);
}

TEST(VorlanLinkEventHandler, ConstructorTakesThePointerOver) {
    auto raw = std::make_shared<VorlanLinkEventHandler::RawCallback>([](const json::object&) {});
    // Noted before the move, as raw can no longer tell it afterwards.
    auto* address = raw.get();
    VorlanLinkEventHandler handler(EventTypeEnum::UNKNOWN, std::move(raw));
    // A moved-from shared_ptr is empty by the standard. If the constructor only copied from its
    // argument, raw would still hold the callback here.
    EXPECT_EQ(raw, nullptr);
    // The same address shows that the handler keeps the given callback object itself and does not
    // wrap it in a new one.
    EXPECT_EQ(handler.getRawCallback().get(), address);
    EXPECT_EQ(handler.getType(), EventTypeEnum::UNKNOWN);
}

}  // namespace
