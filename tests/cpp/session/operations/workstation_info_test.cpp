#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <optional>

#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/session_fixture.hpp"
#include "support/transport/http_stand_in.hpp"

namespace json = boost::json;

namespace {

// Has the same code as UNKNOWN but another text, so the refused rows can tell an error passed on
// from the workstation from the fallback.
const ErrorObject REFUSAL(ErrorCodeEnum::UNKNOWN_ERR, "not now");
// The fallback for a FAILED reply that brings no "error" member.
const ErrorObject UNKNOWN(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
// Used for replies over the session; the HTTP rows expect other errors for the same gaps.
const ErrorObject INCOMPLETE(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "incomplete json object received");

// Must match expectedWorkstation() value for value. The version tests also rely on the 12 given
// here.
json::object workstationJson() {
    return json::object{{"protocol_version", 12},
                        {"serial_number", "QN4-0042"},
                        {"model_name", "QN4"},
                        {"firmware_version", "4.2.0"},
                        {"firmware_build_id", "b77"},
                        {"cpu_card_uuid", "c-1"},
                        {"system_mac", "00:11:22:33:44:55"},
                        {"system_name", "bench"},
                        {"mode", "EMULATION"}};
}

// The members are set by name, so their order does not matter here; the mode arrives as text and
// is expected as an enum value.
WorkstationInfo expectedWorkstation() {
    WorkstationInfo info;
    info.protocol_version = 12;
    info.serial_number = "QN4-0042";
    info.model_name = "QN4";
    info.firmware_version = "4.2.0";
    info.firmware_build_id = "b77";
    info.cpu_card_uuid = "c-1";
    info.system_mac = "00:11:22:33:44:55";
    info.system_name = "bench";
    info.mode = WorkstationModeEnum::EMULATION;
    return info;
}

// ---- identity over the session ---------------------------------------------------------------

struct InfoCase {
    const char* name;
    json::object reply;
    // Empty when the reply has to give expectedWorkstation().
    std::optional<ErrorObject> error;
};

class GetWorkstationInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(GetWorkstationInfo, ReplyDecides) {
    Answering a(GetParam().reply);
    const auto info = a.setup.session->getWorkstationInfo();
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("do"), "/id");
    if (GetParam().error) {
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), *GetParam().error);
    } else {
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(*info, expectedWorkstation());
    }
}

// A missing "workstation" and one that is a number end in the same error, so a caller cannot tell
// the two apart.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetWorkstationInfo,
    ::testing::Values(InfoCase{"Known", {{"status", "SUCCESS"}, {"workstation", workstationJson()}}, {}},
                      InfoCase{"Refused", {{"status", "FAILED"}, {"error", json::value_from(REFUSAL)}}, REFUSAL},
                      InfoCase{"RefusedWithoutError", {{"status", "FAILED"}}, UNKNOWN},
                      InfoCase{"NoWorkstation", {{"status", "SUCCESS"}}, INCOMPLETE},
                      InfoCase{"WorkstationNotAnObject", {{"status", "SUCCESS"}, {"workstation", 1}}, INCOMPLETE}),
    ByRowName{});

// `asked` counts the requests that reached the peer. Two calls leave it at 1, so the second was
// answered from memory; after disconnect() and connect() the next call brings it to 2. The cached
// version must not outlive the connection, because the next one may lead to a workstation with
// another version.
TEST(DeviceProtocolVersion, AskedOnceThenAnsweredFromTheCacheUntilDisconnect) {
    Answering a(json::object{{"status", "SUCCESS"}, {"workstation", workstationJson()}});
    EXPECT_EQ(a.setup.session->getDeviceProtocolVersion(), 12u);
    EXPECT_EQ(a.setup.session->getDeviceProtocolVersion(), 12u);
    EXPECT_EQ(a.asked->load(), 1);
    a.setup.session->disconnect();
    ASSERT_EQ(a.setup.session->connect(), ErrorObject{});
    EXPECT_EQ(a.setup.session->getDeviceProtocolVersion(), 12u);
    EXPECT_EQ(a.asked->load(), 2);
}

// The method returns a plain number, so 0 stands for every failure shown here: a refused request,
// and a session on which connect() was not called. A caller has to treat 0 as unknown.
TEST(DeviceProtocolVersion, FailedLookupIsZero) {
    Answering a(json::object{{"status", "FAILED"}});
    EXPECT_EQ(a.setup.session->getDeviceProtocolVersion(), 0u);
    FakeSessionSetup never;
    EXPECT_EQ(never.session->getDeviceProtocolVersion(), 0u);
}

// ---- status --------------------------------------------------------------------------------------

TEST(GetWorkstationStatus, ReadsTheThreeMembersInAnyOrder) {
    // The uptime is written as a double with an integral value, 8.64e4, and must arrive as 86400.
    // The extra key "x" has to be ignored, and the keys are in another order than the fields of
    // the struct.
    Answering a(json::object{
        {"status", "SUCCESS"},
        {"workstation_status",
         json::object{{"last_dc_calibration", "2026-01-02T03:04:05"}, {"uptime", 8.64e4}, {"busy", true}, {"x", 1}}}});
    const auto status = a.setup.session->getWorkstationStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("do"), "/status");
    // The added parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(*status, (WorkstationStatus{86400, true, "2026-01-02T03:04:05"}));
}

struct StatusFailureCase {
    const char* name;
    json::object reply;
    ErrorObject expected;
};

class GetWorkstationStatusFailure : public ::testing::TestWithParam<StatusFailureCase> {};

// In these replies the status object itself is refused, absent or of the wrong kind, which is
// returned as a value; faults inside the object throw instead, as the reader tests below show.
TEST_P(GetWorkstationStatusFailure, IsAnErrorValue) {
    Answering a(GetParam().reply);
    const auto status = a.setup.session->getWorkstationStatus();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, GetWorkstationStatusFailure,
    ::testing::Values(
        StatusFailureCase{"Refused", {{"status", "FAILED"}, {"error", json::value_from(REFUSAL)}}, REFUSAL},
        StatusFailureCase{"NoStatusObject", {{"status", "SUCCESS"}}, INCOMPLETE},
        StatusFailureCase{"StatusNotAnObject", {{"status", "SUCCESS"}, {"workstation_status", "idle"}}, INCOMPLETE}),
    ByRowName{});

// The record reader: every member required and of its own kind; a failure is the JSON library's
// conversion error, thrown.
struct StatusRecordCase {
    const char* name;
    json::value value;
    // Empty when the record has to convert.
    std::optional<json::error> error;
};

class WorkstationStatusReader : public ::testing::TestWithParam<StatusRecordCase> {};

// The accepted rows check that nothing is thrown and do not look at the converted values; the
// values are compared in the session test above.
TEST_P(WorkstationStatusReader, AcceptsOnlyExactKinds) {
    if (!GetParam().error) {
        EXPECT_NO_THROW(json::value_to<WorkstationStatus>(GetParam().value));
        return;
    }
    // Caught by hand so that the error code can be compared as well as the exception type.
    try {
        json::value_to<WorkstationStatus>(GetParam().value);
        ADD_FAILURE() << "no conversion error";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(*GetParam().error));
    }
}

// Takes json::value for each member so that a row can pass the wrong kind, such as the text "5"
// for the uptime or the number 1 for busy.
json::object status(json::value uptime, json::value busy, json::value calibration) {
    return json::object{
        {"uptime", std::move(uptime)}, {"busy", std::move(busy)}, {"last_dc_calibration", std::move(calibration)}};
}

// The uptime has to fit a signed 64-bit integer exactly: 9223372036854775807 passes, one more is
// not_exact, 12.0 passes and 1.5 does not. The explicit integer types decide whether the JSON
// value is stored as signed or unsigned. A calibration that is an empty string is still a string
// and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Records, WorkstationStatusReader,
    ::testing::Values(StatusRecordCase{"Valid", status(5, false, ""), {}},
                      StatusRecordCase{"LargestUptime", status(std::int64_t{9223372036854775807LL}, false, ""), {}},
                      StatusRecordCase{"IntegralDoubleUptime", status(12.0, false, ""), {}},
                      StatusRecordCase{"FractionalUptime", status(1.5, false, ""), json::error::not_exact},
                      StatusRecordCase{"UptimeBeyondSigned", status(std::uint64_t{9223372036854775808ULL}, false, ""),
                                       json::error::not_exact},
                      StatusRecordCase{"UptimeText", status("5", false, ""), json::error::not_number},
                      StatusRecordCase{"BusyAsNumber", status(5, 1, ""), json::error::not_bool},
                      StatusRecordCase{"CalibrationAsNumber", status(5, true, 3), json::error::not_string},
                      StatusRecordCase{"NotAnObject", json::array{}, json::error::not_object},
                      StatusRecordCase{"NoBusy", json::object{{"uptime", 5}, {"last_dc_calibration", ""}},
                                       json::error::size_mismatch}),
    ByRowName{});

// The same gap as in the NoBusy row, but seen through the session: the exception passes through
// getWorkstationStatus() and is not turned into an error value.
TEST(GetWorkstationStatus, MemberMissingRaisesTheConversionError) {
    Answering a(json::object{{"status", "SUCCESS"},
                             {"workstation_status", json::object{{"uptime", 1}, {"last_dc_calibration", ""}}}});
    EXPECT_THROW(a.setup.session->getWorkstationStatus(), boost::system::system_error);
}

// ---- identity over HTTP --------------------------------------------------------------------------

std::string httpOk(const std::string& body) {
    // The length is taken from the body, so rows can change the body freely; a wrong one would
    // make the client wait for more or cut the JSON short. The empty line ends the headers.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

struct HttpCase {
    const char* name;
    std::string body;
    // Empty when the body has to give expectedWorkstation().
    std::optional<ErrorObject> error;
    // Set when the message parameter is not fixed by the row; then the code, the format and the
    // number of parameters are compared, but not the parameter's text.
    bool anyParameters = false;
};

class IdOverHttp : public ::testing::TestWithParam<HttpCase> {};

// LinkJsonSession::id is called on the class, so no session or connect() is involved. Exactly one
// request must arrive, and the check on its first line runs through the HTTP version, so the path
// has to be /id with no query behind it.
TEST_P(IdOverHttp, BodyDecides) {
    HttpStandIn server = HttpStandIn::answering(httpOk(GetParam().body));
    const auto info = LinkJsonSession::id("127.0.0.1", server.port(), std::chrono::milliseconds(5000));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("GET /id HTTP/1.1\r\n")) << server.requests()[0];
    if (!GetParam().error) {
        ASSERT_TRUE(info.has_value()) << info.error().getMessageFormatted();
        EXPECT_EQ(*info, expectedWorkstation());
        return;
    }
    ASSERT_FALSE(info.has_value());
    // For "<html>" the expected error is built without a parameter, while the real one must carry
    // exactly one, so comparing the whole objects would fail.
    if (GetParam().anyParameters) {
        EXPECT_EQ(info.error().getErrorCodeEnum(), GetParam().error->getErrorCodeEnum());
        EXPECT_EQ(info.error().getMessageFormatString(), GetParam().error->getMessageFormatString());
        EXPECT_EQ(info.error().getMessageParameters().size(), 1u);
    } else {
        EXPECT_EQ(info.error(), *GetParam().error);
    }
}

// The body is checked in stages: JSON at all, then an object, then a text "status", then the
// refusal, then "workstation". "[1]" is valid JSON and so fails at the second stage. A "status"
// that is missing and one that is a number give the same error, naming the key. Comments and a
// trailing comma are accepted, so the parser is more lenient than the JSON standard.
INSTANTIATE_TEST_SUITE_P(
    Bodies, IdOverHttp,
    ::testing::Values(
        HttpCase{"Known", json::serialize(json::object{{"status", "SUCCESS"}, {"workstation", workstationJson()}}), {}},
        HttpCase{"CommentsAndTrailingCommasAccepted",
                 "{/* id */ \"status\": \"SUCCESS\", \"workstation\": " + json::serialize(workstationJson()) + ",}",
                 {}},
        HttpCase{"NotJson", "<html>", ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}"), true},
        HttpCase{"NotAnObject", "[1]", ErrorObject(ErrorCodeEnum::JSON_OBJECT_EXPECTED, "json object expected")},
        HttpCase{"NoStatus", "{}", ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "status")},
        HttpCase{"StatusNotText", R"({"status":0})",
                 ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "status")},
        HttpCase{"Refused", json::serialize(json::object{{"status", "FAILED"}, {"error", json::value_from(REFUSAL)}}),
                 REFUSAL},
        HttpCase{"RefusedWithoutError", R"({"status":"FAILED"})", UNKNOWN},
        HttpCase{"NoWorkstation", R"({"status":"SUCCESS"})",
                 ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING, "property '{0}' missing or not an object",
                             "workstation")},
        HttpCase{"WorkstationNotAnObject", R"({"status":"SUCCESS","workstation":[]})",
                 ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING, "property '{0}' missing or not an object",
                             "workstation")}),
    ByRowName{});

// No response arrives here, so there is no body to judge. The test asks for an error value with a
// code other than NONE and leaves open which one.
TEST(IdOverHttpFetchFailure, IsTheFetchsError) {
    RefusingPort port;
    const auto info = LinkJsonSession::id("127.0.0.1", port.port(), std::chrono::milliseconds(5000));
    ASSERT_FALSE(info.has_value());
    EXPECT_NE(info.error().getErrorCodeEnum(), ErrorCodeEnum::NONE);
}

}  // namespace
