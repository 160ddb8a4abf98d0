/*
 * Checks how a client session asks a workstation for its own connection, for the list of
 * connections and for dropping one of them. The record reader is tested directly through
 * json::value_to; the request tests give a fake peer one prepared reply, make the call, and
 * compare the request sent and the result. Failures come in two kinds that callers must handle
 * apart: a refusal or a reply without the expected container is returned as an ErrorObject, while
 * a record that is present but does not convert throws boost::system::system_error. The final test
 * makes the same calls without connecting.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

// Serialized into the refused replies and expected back equal, so it carries three parameters to
// show that they survive the trip as well as the code and the format.
const ErrorObject REFUSAL(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "connection",
                          "connection_id", "c-9");
// What a FAILED reply without an "error" member turns into.
const ErrorObject UNKNOWN(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
// What a SUCCESS reply turns into when the member that should hold the data is absent or of the
// wrong JSON kind.
const ErrorObject INCOMPLETE(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "incomplete json object received");

// Has to stay in step with expectedConnection(), which holds the same seven values as the
// converted record.
json::object connectionJson(std::string_view id = "c-1") {
    return json::object{{"connection_id", id},        {"connected_since", "2026-12-17T13:00:00Z"},
                        {"remote_addr", "192.0.2.7"}, {"remote_port", 50123},
                        {"target", "/default"},       {"user_agent", "vorlan_link_lib"},
                        {"using_tls", true}};
}

// The initializers are positional, so their order must follow the order of the struct's members.
WebsocketConnectionInfo expectedConnection(std::string id = "c-1") {
    return WebsocketConnectionInfo{std::move(id), "2026-12-17T13:00:00Z", "192.0.2.7", 50123,
                                   "/default",    "vorlan_link_lib",      true};
}

// Replaces the value of a known key or, as with "protocol", adds an eighth one; the rest of the
// record stays valid, so a failing row has a single cause.
json::object with(std::string_view key, json::value value) {
    json::object c = connectionJson();
    c[key] = std::move(value);
    return c;
}

json::object without(std::string_view key) {
    json::object c = connectionJson();
    c.erase(key);
    return c;
}

// ---- the record reader ----------------------------------------------------------------------------

struct RecordCase {
    const char* name;
    json::value value;
    // Empty when the conversion has to succeed.
    std::optional<json::error> error;
    // Read in the succeeding rows alone. The default is the port of connectionJson(), so just the
    // rows that change the port need to set it.
    int port = 50123;
};

class ConnectionReader : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ConnectionReader, AcceptsOnlyExactKinds) {
    if (!GetParam().error) {
        WebsocketConnectionInfo expected = expectedConnection();
        expected.remote_port = GetParam().port;
        EXPECT_EQ(json::value_to<WebsocketConnectionInfo>(GetParam().value), expected);
        return;
    }
    // The exception is caught by hand because its code matters too, which EXPECT_THROW would not
    // compare. If nothing is thrown, the line after the conversion reports it; an exception of
    // another type escapes and fails the test.
    try {
        json::value_to<WebsocketConnectionInfo>(GetParam().value);
        ADD_FAILURE() << "no conversion error";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(*GetParam().error));
    }
}

// A port is accepted when it is exactly an int, however it is written: 8080.0 gives 8080 but
// 8080.5 is not_exact, and 2147483647 passes while 2147483648 fails both as an integer and as a
// double. A missing key is size_mismatch, yet an extra key passes, so the seven keys are a minimum
// and not an exact count.
INSTANTIATE_TEST_SUITE_P(
    Records, ConnectionReader,
    ::testing::Values(RecordCase{"Valid", connectionJson(), {}},
                      RecordCase{"ExtraKeysIgnored", with("protocol", "ws"), {}},
                      RecordCase{"IntegralDoublePort", with("remote_port", 8080.0), {}, 8080},
                      RecordCase{"LargestPort", with("remote_port", 2147483647), {}, 2147483647},
                      RecordCase{
                          "SmallestPort", with("remote_port", -2147483648LL), {}, std::numeric_limits<int>::min()},
                      RecordCase{"FractionalPort", with("remote_port", 8080.5), json::error::not_exact},
                      RecordCase{"PortTwoToThe31", with("remote_port", 2147483648LL), json::error::not_exact},
                      RecordCase{"PortTwoToThe31AsDouble", with("remote_port", 2147483648.0), json::error::not_exact},
                      RecordCase{"PortNotANumber", with("remote_port", std::numeric_limits<double>::quiet_NaN()),
                                 json::error::not_exact},
                      RecordCase{"PortInfinite", with("remote_port", std::numeric_limits<double>::infinity()),
                                 json::error::not_exact},
                      RecordCase{"PortAsText", with("remote_port", "8080"), json::error::not_number},
                      RecordCase{"TlsAsNumber", with("using_tls", 1), json::error::not_bool},
                      RecordCase{"IdAsNumber", with("connection_id", 3), json::error::not_string},
                      RecordCase{"AgentNull", with("user_agent", nullptr), json::error::not_string},
                      RecordCase{"NoTarget", without("target"), json::error::size_mismatch},
                      RecordCase{"NoTls", without("using_tls"), json::error::size_mismatch},
                      RecordCase{"NotAnObject", json::array{}, json::error::not_object}),
    ByRowName{});

// ---- the requests -----------------------------------------------------------------------------------

struct OwnCase {
    const char* name;
    json::object reply;
    // Empty when the reply has to give the record of expectedConnection().
    std::optional<ErrorObject> error;
};

class OwnConnection : public ::testing::TestWithParam<OwnCase> {};

// The request is checked before the outcome, so the refused rows also prove that the question was
// sent.
TEST_P(OwnConnection, ReplyDecides) {
    Answering a(GetParam().reply);
    const auto info = a.setup.session->getOwnConnectionInfo();
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("do"), "/connection/id");
    if (GetParam().error) {
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), *GetParam().error);
    } else {
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(*info, expectedConnection());
    }
}

// "connection" set to an array counts as an incomplete reply and is returned as a value; the
// reader is not given the chance to throw not_object.
INSTANTIATE_TEST_SUITE_P(
    Replies, OwnConnection,
    ::testing::Values(OwnCase{"Known", {{"status", "SUCCESS"}, {"connection", connectionJson()}}, {}},
                      OwnCase{"Refused", {{"status", "FAILED"}, {"error", json::value_from(REFUSAL)}}, REFUSAL},
                      OwnCase{"RefusedWithoutError", {{"status", "FAILED"}}, UNKNOWN},
                      OwnCase{"NoConnection", {{"status", "SUCCESS"}}, INCOMPLETE},
                      OwnCase{
                          "ConnectionNotAnObject", {{"status", "SUCCESS"}, {"connection", json::array{}}}, INCOMPLETE}),
    ByRowName{});

// Here the member is an object, so the reader runs and its not_bool failure leaves the call as an
// exception instead of an error value. A caller that looks at has_value() alone would miss this
// case.
TEST(OwnConnectionRecord, ThatDoesNotConvertRaisesTheConversionError) {
    Answering a(json::object{{"status", "SUCCESS"}, {"connection", with("using_tls", 1)}});
    EXPECT_THROW(a.setup.session->getOwnConnectionInfo(), boost::system::system_error);
}

struct ListCase {
    const char* name;
    json::object reply;
    std::optional<ErrorObject> error;
    // The ids in the order of the reply; not looked at in rows that expect an error.
    std::vector<std::string> ids;
};

class ConnectionList : public ::testing::TestWithParam<ListCase> {};

// Comparing the ids is enough to pin the number and order of the elements, as the reader tests
// above cover the other fields.
TEST_P(ConnectionList, ReplyDecides) {
    Answering a(GetParam().reply);
    const auto list = a.setup.session->getQnsConnectionList();
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("do"), "/connection/list");
    if (GetParam().error) {
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error(), *GetParam().error);
        return;
    }
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> ids;
    for (const WebsocketConnectionInfo& c : *list) ids.push_back(c.connection_id);
    EXPECT_EQ(ids, GetParam().ids);
}

// The two-element row lists c-2 before c-1, so a result sorted by id would fail it. An empty array
// is a successful, empty list, unlike a missing "connections", which is an error.
INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectionList,
    ::testing::Values(
        ListCase{"Empty", {{"status", "SUCCESS"}, {"connections", json::array{}}}, {}, {}},
        ListCase{"InArrayOrder",
                 {{"status", "SUCCESS"}, {"connections", json::array{connectionJson("c-2"), connectionJson("c-1")}}},
                 {},
                 {"c-2", "c-1"}},
        ListCase{"Refused", {{"status", "FAILED"}, {"error", json::value_from(REFUSAL)}}, REFUSAL, {}},
        ListCase{"NoConnections", {{"status", "SUCCESS"}}, INCOMPLETE, {}},
        ListCase{"ConnectionsNotAnArray", {{"status", "SUCCESS"}, {"connections", connectionJson()}}, INCOMPLETE, {}}),
    ByRowName{});

// The first element is valid and the second is text: the whole call throws, and the caller does
// not get the part that converted.
TEST(ConnectionListElement, ThatIsNotAnObjectRaisesTheConversionError) {
    Answering a(json::object{{"status", "SUCCESS"}, {"connections", json::array{connectionJson(), "c-2"}}});
    EXPECT_THROW(a.setup.session->getQnsConnectionList(), boost::system::system_error);
}

struct DropCase {
    const char* name;
    WebsocketConnectionInfo record;
    json::object reply;
    // Written out separately from the record, so the row states what must appear in the request.
    std::string sentId;
    ErrorObject expected;
};

class DropConnection : public ::testing::TestWithParam<DropCase> {};

// The count of three members is what proves that the address, port and other fields of a filled
// record stay out of the request. Success is the default ErrorObject, since this call has no value
// to return.
TEST_P(DropConnection, SendsOnlyTheIdAndPassesOnTheAnswer) {
    Answering a(GetParam().reply);
    EXPECT_EQ(a.setup.session->dropQnsConnection(GetParam().record), GetParam().expected);
    const json::object request = a.setup.peer->sentRequest(0);
    EXPECT_EQ(request.at("do"), "/connection/drop");
    EXPECT_EQ(request.at("connection_id").as_string(), GetParam().sentId);
    EXPECT_EQ(request.size(), 3u);  // do, connection_id, request_id
}

// The other members keep their defaults, which shows that a caller needs to know no more than the
// id.
WebsocketConnectionInfo onlyId(std::string id) {
    WebsocketConnectionInfo c;
    c.connection_id = std::move(id);
    return c;
}

// A record left at its defaults is still sent: the test reads the request from the peer, and the
// refusal comes from the reply and not from a check in the session.
INSTANTIATE_TEST_SUITE_P(
    Records, DropConnection,
    ::testing::Values(DropCase{"Dropped", expectedConnection("c-7"), {{"status", "SUCCESS"}}, "c-7", ErrorObject{}},
                      DropCase{"OnlyTheIdSet", onlyId("c-8"), {{"status", "SUCCESS"}}, "c-8", ErrorObject{}},
                      DropCase{"EmptyRecord",
                               WebsocketConnectionInfo{},
                               {{"status", "FAILED"}, {"error", json::value_from(REFUSAL)}},
                               "",
                               REFUSAL},
                      DropCase{"RefusedWithoutError", onlyId("c-9"), {{"status", "FAILED"}}, "c-9", UNKNOWN}),
    ByRowName{});

// connect() is not called and no reply is prepared, so the error has to come from the session
// itself. The first two calls wrap it in their result, while the drop returns it directly.
TEST(ConnectionsWithoutSession, AreTheSynthesisedError) {
    FakeSessionSetup setup;
    const ErrorObject notEstablished(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED,
                                     "no network connection has been established yet");
    EXPECT_EQ(setup.session->getOwnConnectionInfo().error(), notEstablished);
    EXPECT_EQ(setup.session->getQnsConnectionList().error(), notEstablished);
    EXPECT_EQ(setup.session->dropQnsConnection(onlyId("c-1")), notEstablished);
}

}  // namespace
