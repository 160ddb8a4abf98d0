/*
 * Checks how a session reads the workstation's settings and how it records the outcome of changing
 * them. The reading tests hand getAllSettings() a prepared reply and compare kind, value or error
 * with the row's expectation. The writing tests first run the static updateSettingsVector() on a
 * reply and a one-setting set, with no connection, then go through updateSettings() with a fake
 * peer, which adds the sent request and the time-out. Errors that a reply carries are built from
 * the same ErrorObject constants the tests compare against.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <variant>

#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

const ErrorObject REFUSAL(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "parameter {0} too high", "gain");
// Stands for a reason a setting already carries before a reply arrives. It differs from REFUSAL
// and UNKNOWN, so a reason that was kept can be told from one the reply brought.
const ErrorObject OTHER(ErrorCodeEnum::UNKNOWN_ERR, "read only");
// Expected wherever an outcome counts as failed but the reply has no "error" member to explain it.
const ErrorObject UNKNOWN(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");

json::value errorJson(const ErrorObject& e) {
    return json::value_from(e);
}

// ---- reading: the kind of each setting -------------------------------------------------------

using Expected = std::variant<std::monostate, bool, int, double, std::string>;

struct KindCase {
    const char* name;
    // The JSON number kind matters here: a plain int becomes a signed 64-bit value, while
    // std::uint64_t stays unsigned, so rows with equal-looking numbers can take different paths.
    json::value value;
    // monostate: no setting is made.
    Expected expected;
};

class SettingKind : public ::testing::TestWithParam<KindCase> {};

// The alternative held by `expected` decides which type and getter are checked, so a row states
// kind and value in one entry.
TEST_P(SettingKind, FollowsTheJsonKindWithoutChangingTheValue) {
    Answering a(json::object{{"status", "SUCCESS"}, {"settings", json::object{{"s", GetParam().value}}}});
    const auto settings = a.setup.session->getAllSettings();
    // Holds for null, array and object rows too: a member of a kind no setting can have is left
    // out, and does not turn the whole read into an error.
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("do"), "/settings/get");
    const Expected& expected = GetParam().expected;
    if (std::holds_alternative<std::monostate>(expected)) {
        EXPECT_EQ(settings->size(), 0u);
        return;
    }
    // Asserted before the lookup, so the checks below run on a setting that was really read.
    ASSERT_EQ(settings->size(), 1u);
    const Setting& s = (*settings)["s"];
    // Reading is not updating: a freshly read setting carries neither the success flag nor a
    // reason.
    EXPECT_FALSE(s.successfullyUpdated());
    EXPECT_EQ(s.getUpdateFailureReason(), ErrorObject{});
    if (const bool* b = std::get_if<bool>(&expected)) {
        // The type is asserted before the value is fetched, so a getter is not called on a setting
        // of another kind.
        ASSERT_EQ(s.getType(), Setting::Type::BOOL);
        EXPECT_EQ(s.getBoolValue(), *b);
    } else if (const int* i = std::get_if<int>(&expected)) {
        ASSERT_EQ(s.getType(), Setting::Type::INT);
        EXPECT_EQ(s.getIntValue(), *i);
    } else if (const double* d = std::get_if<double>(&expected)) {
        ASSERT_EQ(s.getType(), Setting::Type::DOUBLE);
        // Exact comparison is intended: the double must be the very value of the JSON number,
        // without a tolerance.
        EXPECT_EQ(s.getDoubleValue(), *d);
    } else {
        ASSERT_EQ(s.getType(), Setting::Type::STRING);
        EXPECT_EQ(s.getStringValue(), std::get<std::string>(expected));
    }
}

// An empty `{}` leaves the variant at monostate, meaning no setting. The integer rows probe both
// edges of a 32-bit int: 2147483647 and -2147483648 stay INT, one step further in either direction
// gives a DOUBLE. 4294967301 is 2^32 + 5, so keeping only the low 32 bits would show up as 5.
// 18446744073709551615 has no exact double; value and expectation both round to 2^64. The cast in
// SmallestInt selects the int alternative, as the literal itself is a long long.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingKind,
    ::testing::Values(KindCase{"Bool", true, true}, KindCase{"Int", 5, 5}, KindCase{"Double", 2.5, 2.5},
                      KindCase{"String", "x", std::string("x")}, KindCase{"EmptyString", "", std::string()},
                      KindCase{"Null", nullptr, {}}, KindCase{"Array", json::array{1}, {}},
                      KindCase{"Object", json::object{}, {}},
                      KindCase{"LargestInt", std::int64_t{2147483647}, 2147483647},
                      KindCase{"SmallestInt", std::int64_t{-2147483648LL}, static_cast<int>(-2147483648LL)},
                      // Beyond 32 bits the value is kept whole as a double instead of being cut to its low bits.
                      KindCase{"TwoToThe32PlusFive", std::int64_t{4294967301LL}, 4294967301.0},
                      KindCase{"JustAboveInt", std::int64_t{2147483648LL}, 2147483648.0},
                      KindCase{"JustBelowInt", std::int64_t{-2147483649LL}, -2147483649.0},
                      KindCase{"UnsignedSmall", std::uint64_t{7}, 7},
                      KindCase{"UnsignedBeyondSigned", std::uint64_t{18446744073709551615ULL}, 18446744073709551615.0},
                      KindCase{"IntegralDoubleStaysDouble", 3.0, 3.0}),
    ByRowName{});

// Five members give four settings: the null one is dropped without disturbing its neighbours.
TEST(GetAllSettings, ReadsEveryMemberOfAMixedReply) {
    Answering a(
        json::object{{"status", "SUCCESS"},
                     {"settings", json::object{{"a", true}, {"b", 5}, {"c", 2.5}, {"d", "x"}, {"e", nullptr}}}});
    const auto settings = a.setup.session->getAllSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->size(), 4u);
    EXPECT_EQ((*settings)["a"].getBoolValue(), true);
    EXPECT_EQ((*settings)["b"].getIntValue(), 5);
    EXPECT_EQ((*settings)["c"].getDoubleValue(), 2.5);
    EXPECT_EQ((*settings)["d"].getStringValue(), "x");
}

struct ReadFailureCase {
    const char* name;
    json::object reply;
    ErrorObject expected;
};

class GetAllSettingsFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(GetAllSettingsFailure, IsAnErrorValue) {
    Answering a(GetParam().reply);
    const auto settings = a.setup.session->getAllSettings();
    // Asserted first because error() may only be read when there is no value.
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error(), GetParam().expected);
}

// A FAILED reply passes on its own error, or UNKNOWN if it has none. A SUCCESS reply is still an
// error when "settings" is missing or is not an object, and both cases report the same
// malformed-JSON error.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetAllSettingsFailure,
    ::testing::Values(ReadFailureCase{"Refused", {{"status", "FAILED"}, {"error", errorJson(REFUSAL)}}, REFUSAL},
                      ReadFailureCase{"RefusedWithoutError", {{"status", "FAILED"}}, UNKNOWN},
                      ReadFailureCase{"NoSettings",
                                      {{"status", "SUCCESS"}},
                                      ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}",
                                                  "incomplete json object received")},
                      ReadFailureCase{"SettingsNotAnObject",
                                      {{"status", "SUCCESS"}, {"settings", json::array{}}},
                                      ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}",
                                                  "incomplete json object received")}),
    ByRowName{});

// ---- writing: the outcome of each setting ------------------------------------------------------

// The state of the one setting "s" before and after.
struct Outcome {
    bool updated;
    // An empty ErrorObject means that no reason is set.
    ErrorObject reason;
};

struct UpdateCase {
    const char* name;
    json::object reply;
    // The setting's state before the reply.
    Outcome before;
    // As "s" is the only setting in the set, `updated` is also what allSuccessfullyUpdated() must
    // return.
    Outcome after;
};

class UpdateSettingsVector : public ::testing::TestWithParam<UpdateCase> {};

// Puts the setting into the row's earlier state, applies the reply, then compares flag and reason
// separately, because a reply may change one and leave the other.
TEST_P(UpdateSettingsVector, WritesTheOutcomeOfEachSetting) {
    SettingsSet settings;
    settings["s"] = 1;
    settings["s"].setSuccessfullyUpdated(GetParam().before.updated);
    // A reason is written only if the row has one. The flag was set just before, and rows that
    // start as {true, OTHER} rely on it surviving this call.
    if (!GetParam().before.reason.isNone()) settings["s"].setUpdateFailureReason(ErrorObject(GetParam().before.reason));
    LinkJsonSession::updateSettingsVector(GetParam().reply, settings);
    EXPECT_EQ(settings["s"].successfullyUpdated(), GetParam().after.updated);
    EXPECT_EQ(settings["s"].getUpdateFailureReason(), GetParam().after.reason);
    EXPECT_EQ(settings.allSuccessfullyUpdated(), GetParam().after.updated);
}

// Wraps the answer for "s" in a reply that is itself successful, so what the test sees comes from
// the setting's own entry and not from the reply's status.
json::object outcomes(json::value s) {
    return json::object{{"status", "SUCCESS"}, {"settings", json::object{{"s", std::move(s)}}}};
}

// Success sets the flag but does not clear an older reason. Refusals start from {true, {}}, so
// that both the cleared flag and the new reason are visible. In the skipped rows before and after
// are equal: an entry that is missing, is no object or has no text status leaves the setting
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateSettingsVector,
    ::testing::Values(
        UpdateCase{"Applied", outcomes(json::object{{"status", "SUCCESS"}}), {false, {}}, {true, {}}},
        UpdateCase{"AppliedKeepsAnEarlierReason",
                   outcomes(json::object{{"status", "SUCCESS"}}),
                   {false, OTHER},
                   {true, OTHER}},
        UpdateCase{"RefusedWithError",
                   outcomes(json::object{{"status", "FAILED"}, {"error", errorJson(REFUSAL)}}),
                   {true, {}},
                   {false, REFUSAL}},
        UpdateCase{"RefusedWithoutError", outcomes(json::object{{"status", "FAILED"}}), {true, {}}, {false, UNKNOWN}},
        UpdateCase{"StatusNotTextIsSkipped", outcomes(json::object{{"status", 1}}), {true, OTHER}, {true, OTHER}},
        UpdateCase{"NoStatusIsSkipped", outcomes(json::object{}), {false, OTHER}, {false, OTHER}},
        UpdateCase{"MemberNotAnObjectIsSkipped", outcomes("SUCCESS"), {true, {}}, {true, {}}},
        UpdateCase{"MemberMissingIsSkipped",
                   json::object{{"status", "SUCCESS"}, {"settings", json::object{{"t", json::object{}}}}},
                   {true, OTHER},
                   {true, OTHER}},
        // Without any per-setting answer every setting shares the reply's reason, whatever the status.
        UpdateCase{"NoSettingsWithError",
                   json::object{{"status", "FAILED"}, {"error", errorJson(REFUSAL)}},
                   {true, {}},
                   {false, REFUSAL}},
        UpdateCase{"NoSettingsWithoutError", json::object{{"status", "SUCCESS"}}, {true, {}}, {false, UNKNOWN}}),
    ByRowName{});

TEST(UpdateSettings, SendsTheSetAndWritesTheOutcomesAndReturnsTheReply) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // Accepts one setting and refuses the other inside a single successful reply, so the outcomes
    // have to be matched by name.
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) {
        peer.pushJson(FakePeer::successReply(
            request, json::object{{"settings", json::object{{"gain", json::object{{"status", "SUCCESS"}}},
                                                            {"name", json::object{{"status", "FAILED"},
                                                                                  {"error", errorJson(REFUSAL)}}}}}}));
    });
    SettingsSet settings;
    settings["gain"] = 2.5;
    settings["name"] = "cell 1";
    // Naming a setting without assigning a value creates an uninitialised entry.
    settings["unset"];
    const json::object reply = setup.session->updateSettings(settings);
    // The reply's status speaks for the request as a whole; it stays successful although "name"
    // was refused, so callers have to look at the settings as well.
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(reply));
    const json::object request = setup.peer->sentRequest(0);
    EXPECT_EQ(request.at("do"), "/settings/set");
    // Uninitialised settings are not sent.
    EXPECT_EQ(request.at("settings"), (json::object{{"gain", 2.5}, {"name", "cell 1"}}));
    EXPECT_TRUE(settings["gain"].successfullyUpdated());
    EXPECT_FALSE(settings["name"].successfullyUpdated());
    EXPECT_EQ(settings["name"].getUpdateFailureReason(), REFUSAL);
    EXPECT_FALSE(settings.allSuccessfullyUpdated());
}

// Nothing is set up to answer, so the request runs into its limit. No setting then has an answer
// of its own, and both must carry the time-out as their reason.
TEST(UpdateSettings, TimeOutMarksEverySettingWithTheTimeOut) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // Shortened only after connect() has succeeded, so the 20 ms apply to the settings request and
    // not to connecting.
    setup.session->setRequestTimeout(std::chrono::milliseconds(20));
    SettingsSet settings;
    settings["a"] = true;
    settings["b"] = 3;
    setup.session->updateSettings(settings);
    for (const auto& [name, setting] : settings) {
        EXPECT_FALSE(setting.successfullyUpdated()) << name;
        EXPECT_EQ(setting.getUpdateFailureReason(),
                  ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"))
            << name;
    }
}

// With nothing to change, the request still carries a "settings" member, as an empty object. No
// setting has failed, so the set counts as fully updated.
TEST(UpdateSettings, EmptySetSendsAnEmptyObjectAndStaysAllUpdated) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.peer->answerEverything(json::object{{"settings", json::object{}}});
    SettingsSet settings;
    setup.session->updateSettings(settings);
    EXPECT_EQ(setup.peer->sentRequest(0).at("settings"), json::object{});
    EXPECT_TRUE(settings.allSuccessfullyUpdated());
}

}  // namespace
