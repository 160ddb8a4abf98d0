/*
 * Feeds raw JSON text straight into a session's incoming path, with no network in between, and
 * checks what comes out: diagnostics on standard output or standard error, or a call to the
 * handler of a pending request. A request handler has to be registered before its reply is
 * dispatched. Each dispatch is followed by settling the session, and only then are the handler's
 * effects or the captured streams looked at. The tests build a fresh FakeSessionSetup each, so no
 * pending request carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <string>

#include "json_common/number_text.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

struct Output {
    std::string out;
    std::string err;
};

// Both captures start before the dispatch and are read only after the session has settled, so
// output written while it settles counts as well. Reading a capture also ends it, which lets the
// next call start a new one.
Output dispatch(LinkJsonSession& session, const std::string& text) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    session.dispatchIncommingJson(text);
    LinkJsonSessionTestAccess::settle(session);
    Output o;
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

// Builds arrays nested to the given depth, for example "[[]]" for 2. A depth of 0 gives an empty
// string, which is not a JSON value.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// One row holds an incoming text and what it may print. An empty errHead does not mean "anything
// goes": it demands that standard error stays empty.
struct DiagnosticCase {
    const char* name;
    std::string text;
    const char* out;      // exact standard output
    const char* errHead;  // standard error starts with this
};

class Diagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(Diagnostics, WritesOneLineAndDropsTheFrame) {
    FakeSessionSetup setup;
    const Output o = dispatch(*setup.session, GetParam().text);
    EXPECT_EQ(o.out, GetParam().out);
    // Only the head is compared, because parse errors end in text from the JSON library. substr
    // cuts at the end of a short string, so missing output fails the comparison instead of
    // throwing.
    EXPECT_EQ(o.err.substr(0, std::string(GetParam().errHead).size()), GetParam().errHead) << o.err;
    // An empty head would match whatever was printed, so the rows without one need the separate
    // check for silence below.
    if (*GetParam().errHead != '\0') {
        EXPECT_EQ(o.err.back(), '\n');
        // The first line break must be the last character, which rules out a second line.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line";
    } else {
        EXPECT_EQ(o.err, "");
    }
}

// Unknown types are reported on standard output in escaped JSON form, so a line break inside the
// type cannot split the line; unusable frames go to standard error. The object counts as one level
// of nesting: with nested(31) the text is 32 deep and accepted, with nested(32) it is 33 deep and
// refused. The last three rows have a known type but lack its fields, and are dropped without a
// word.
INSTANTIATE_TEST_SUITE_P(
    Texts, Diagnostics,
    ::testing::Values(
        DiagnosticCase{"EmptyObject", "{}", "", "missing property 'type'\n"},
        DiagnosticCase{"Array", "[1,2]", "", "missing property 'type'\n"},
        DiagnosticCase{"TypeNotString", R"({"type":1})", "", "missing property 'type'\n"},
        DiagnosticCase{"UnknownType", R"({"type":"HELLO"})", "received unknown type\"HELLO\"\n", ""},
        DiagnosticCase{"LowerCaseType", R"({"type":"reply"})", "received unknown type\"reply\"\n", ""},
        DiagnosticCase{"UnknownTypeEscaped", R"({"type":"a\"b\n"})", "received unknown type\"a\\\"b\\n\"\n", ""},
        DiagnosticCase{"NotJson", "{", "", "issue parsing incomming json "},
        DiagnosticCase{"Empty", "", "", "issue parsing incomming json "},
        DiagnosticCase{"InvalidUtf8", "{\"type\":\"\xff\"}", "", "issue parsing incomming json "},
        DiagnosticCase{"TooDeep", R"({"type":"EVENT","x":)" + nested(32) + "}", "", "issue parsing incomming json "},
        DiagnosticCase{"DeepestAllowed", R"({"type":"EVENT","x":)" + nested(31) + "}", "", ""},
        DiagnosticCase{"ReplyWithoutId", R"({"type":"REPLY"})", "", ""},
        DiagnosticCase{"EventWithoutEvent", R"({"type":"EVENT"})", "", ""},
        DiagnosticCase{"JobDoneWithoutId", R"({"type":"JOB_DONE"})", "", ""}),
    ByRowName{});

TEST(Dispatch, ParseErrorLineCarriesTheErrorText) {
    FakeSessionSetup setup;
    const Output o = dispatch(*setup.session, "{");
    // The expected wording comes from parsing the same text with the session's own options, so the
    // test does not depend on how the library phrases its errors.
    boost::system::error_code ec;
    (void)json::parse("{", ec, {}, LinkJsonSession::incomingParseOptions());
    EXPECT_EQ(o.err, "issue parsing incomming json " + std::string(ec.what()) + "\n");
}

// Incoming text may carry comments, trailing commas and non-finite numbers; the reply reaches
// its request with the values as written.
TEST(Dispatch, LenientSyntaxAndNonFiniteNumbersAreAccepted) {
    FakeSessionSetup setup;
    std::optional<json::object> reply;
    // The handler copies the reply, because the reference it gets is not kept beyond the call.
    setup.session->addPendingRequest(
        "r-1", [&](const json::object& r) { reply = r; }, 60000);
    const Output o = dispatch(*setup.session, R"({
        // a comment
        "type": "REPLY", "request_id": "r-1", /* another */
        "v": [NaN, Infinity, -Infinity, 1,],
    })");
    EXPECT_EQ(o.err, "");
    ASSERT_TRUE(reply.has_value());
    const json::array& v = reply->at("v").as_array();
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(v[0].as_double()));
    EXPECT_EQ(v[1].as_double(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[2].as_double(), -std::numeric_limits<double>::infinity());
}

// The literals sit where a fast but inexact number parser goes wrong. For example,
// 9007199254740993.0 lies halfway between the doubles ending in 992 and 994 and must round to the
// even one, 9007199254740992; others lie at the largest and smallest magnitudes a double can hold.
class PreciseNumbers : public ::testing::TestWithParam<const char*> {};

TEST_P(PreciseNumbers, AreCorrectlyRounded) {
    FakeSessionSetup setup;
    std::optional<json::object> reply;
    setup.session->addPendingRequest(
        "r-1", [&](const json::object& r) { reply = r; }, 60000);
    // The literal is spliced in as text, so the session's parser sees every digit of it and not a
    // value the compiler has already rounded.
    setup.session->dispatchIncommingJson(std::string(R"({"type":"REPLY","request_id":"r-1","v":)") + GetParam() + "}");
    LinkJsonSessionTestAccess::settle(*setup.session);
    ASSERT_TRUE(reply.has_value());
    const auto expected = NumberText::toDouble(GetParam());
    ASSERT_TRUE(expected.has_value());
    // The comparison is exact on purpose: a result off by one unit in the last place must fail.
    EXPECT_EQ(reply->at("v").as_double(), *expected);
}

INSTANTIATE_TEST_SUITE_P(Literals, PreciseNumbers,
                         ::testing::Values("0.1000000000000000055511151231257827021181583404541015625",
                                           "2.2250738585072011e-308", "9007199254740993.0", "1.7976931348623157e308",
                                           "4.9406564584124654e-324",
                                           "0.30000000000000004440892098500626161694526672363281249"),
                         [](const auto& row) { return caseName(row.index, row.param); });

// Two replies miss first: one with an id nobody registered, one whose id is a number. The third
// hits although its status is unknown, since the status plays no part in matching. The fourth
// repeats the id and finds no handler left, so the count stays at 1.
TEST(Dispatch, RepliesAreMatchedByIdOnlyAndResolvedOnce) {
    FakeSessionSetup setup;
    int calls = 0;
    setup.session->addPendingRequest(
        "r-1", [&](const json::object&) { ++calls; }, 60000);
    setup.session->dispatchIncommingJson(R"({"type":"REPLY","request_id":"r-2","status":"SUCCESS"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    setup.session->dispatchIncommingJson(R"({"type":"REPLY","request_id":7,"status":"SUCCESS"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    // This check means something only because both earlier replies have been settled; a late call
    // would otherwise slip past it.
    EXPECT_EQ(calls, 0);
    setup.session->dispatchIncommingJson(R"({"type":"REPLY","request_id":"r-1","status":"WHATEVER"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    setup.session->dispatchIncommingJson(R"({"type":"REPLY","request_id":"r-1","status":"SUCCESS"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(calls, 1);
}

// An id holds one handler at a time. The replaced handler gets neither the reply nor an error, so
// a caller that reuses an id loses its first answer.
TEST(Dispatch, ASecondRegistrationUnderOneIdReplacesTheFirstUncalled) {
    FakeSessionSetup setup;
    int first = 0;
    int second = 0;
    setup.session->addPendingRequest(
        "r-1", [&](const json::object&) { ++first; }, 60000);
    setup.session->addPendingRequest(
        "r-1", [&](const json::object&) { ++second; }, 60000);
    setup.session->dispatchIncommingJson(R"({"type":"REPLY","request_id":"r-1"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
