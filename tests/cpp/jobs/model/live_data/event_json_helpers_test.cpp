/*
 * Checks the two helpers that recognise live data events in parsed JSON messages. isEventOfType
 * answers whether a message is an event of a given name, and findObjectInEvent returns a pointer
 * to a part of such a message, or null.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "jobs/model/live_data/eventjsonhelpers.hpp"
#include "support/naming/case_name.hpp"

namespace json = boost::json;

namespace {

struct EventTypeCase {
    const char* name;
    const char* text;
    // The name passed to the function, which may differ from the one in the text.
    const char* asked;
    bool expected;
};

class IsEventOfType : public ::testing::TestWithParam<EventTypeCase> {};

TEST_P(IsEventOfType, MatchesOnlyTheWholeNameOfAnEvent) {
    boost::system::error_code ec;
    EXPECT_EQ(isEventOfType(ec, json::parse(GetParam().text), GetParam().asked), GetParam().expected);
}

// Both type strings must match in full and in case. LIVE_DATA_ROW against LIVE_DATA_ROW_EIS is
// tried in both directions to rule out a prefix comparison, and members of the wrong kind must
// give false without an exception.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsEventOfType,
    ::testing::Values(
        EventTypeCase{"Match", R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROWS"}})", "LIVE_DATA_ROWS", true},
        EventTypeCase{"LowerCaseEnvelope", R"({"type":"event","event":{"type":"LIVE_DATA_ROWS"}})", "LIVE_DATA_ROWS",
                      false},
        EventTypeCase{"PrefixOfName", R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROW_EIS"}})", "LIVE_DATA_ROW",
                      false},
        EventTypeCase{"LongerAsked", R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROW"}})", "LIVE_DATA_ROW_EIS",
                      false},
        EventTypeCase{"Reply", R"({"type":"REPLY","event":{"type":"LIVE_DATA_ROWS"}})", "LIVE_DATA_ROWS", false},
        EventTypeCase{"NoEvent", R"({"type":"EVENT"})", "LIVE_DATA_ROWS", false},
        EventTypeCase{"TypeNotString", R"({"type":"EVENT","event":{"type":7}})", "LIVE_DATA_ROWS", false},
        EventTypeCase{"EnvelopeTypeNotString", R"({"type":["EVENT"],"event":{"type":"X"}})", "X", false},
        EventTypeCase{"EventIsArray", R"({"type":"EVENT","event":["LIVE_DATA_ROWS"]})", "LIVE_DATA_ROWS", false},
        EventTypeCase{"RootArray", R"(["EVENT"])", "X", false}),
    ByRowName{});

TEST(FindObjectInEvent, ReturnsWhateverKindIsFound) {
    // Has to outlive the pointer found below, which refers into it.
    const json::value message = json::parse(R"({"type":"EVENT","event":{"type":"LIVE_DATA_HEADER","header":[1,2]}})");
    const json::value* found = findObjectInEvent(message, "LIVE_DATA_HEADER", "/event/header");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->is_array());
}

TEST(FindObjectInEvent, NothingWithoutTheMemberOrForAnotherType) {
    const json::value message = json::parse(R"({"type":"EVENT","event":{"type":"LIVE_DATA_HEADER"}})");
    EXPECT_EQ(findObjectInEvent(message, "LIVE_DATA_HEADER", "/event/header"), nullptr);
    // The path /event/type does exist in this message, so null can only come from the event name
    // not matching.
    EXPECT_EQ(findObjectInEvent(message, "LIVE_DATA_ROWS", "/event/type"), nullptr);
    // A JSON pointer must begin with a slash; this malformed one gives null and does not throw.
    EXPECT_EQ(findObjectInEvent(message, "LIVE_DATA_HEADER", "not a pointer"), nullptr);
}

}  // namespace
