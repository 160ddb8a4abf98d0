/*
 * Checks that a request with text that is not valid UTF-8 is refused before it is sent, and that
 * the refusal names the offending member by its path. Each table row goes both to the check itself
 * and to the session's serializer, which must agree. A row without a member must pass both and
 * survive a round trip through the parser. A separate test covers requests given as raw text.
 */
#include "session/detail/request_texts.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"

namespace json = boost::json;

namespace {

struct RequestCase {
    const char* name;
    json::object request;
    // The member the refusal names; none: the request may go.
    std::optional<std::string> member;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name where a row has to
// be shown.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// A request nested `depth` levels below "deep", with `leaf` at the bottom.
json::object nested(std::size_t depth, json::value leaf) {
    json::value inner = std::move(leaf);
    // Each pass wraps the previous value, so depth 2 gives {"d": {"d": leaf}} and the leaf's path
    // is deep/d/d.
    for (std::size_t i = 0; i < depth; ++i) inner = json::object{{"d", std::move(inner)}};
    return json::object{{"do", "/x"}, {"deep", std::move(inner)}};
}

// Must add one "/d" for each level that nested() wraps, or the FarDown row expects the wrong path.
std::string nestedPath(std::size_t depth) {
    std::string path = "deep";
    for (std::size_t i = 0; i < depth; ++i) path += "/d";
    return path;
}

class RequestTextCheck : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestTextCheck, NamesTheFirstMemberThatIsNotUtf8) {
    const RequestCase& c = GetParam();
    const std::optional<ErrorObject> refused = RequestTexts::refuseIllFormed(c.request);
    const std::expected<std::string, ErrorObject> text = LinkJsonSession::serializeRequest(c.request);
    if (!c.member) {
        EXPECT_FALSE(refused.has_value()) << refused->getMessageFormatted();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(json::parse(*text), json::value(c.request));
        return;
    }
    const ErrorObject expected(ErrorCodeEnum::INVALID_PARAMETER, "invalid parameter '{0}': {1}", *c.member,
                               "a text sent to the workstation must be valid UTF-8");
    // An empty optional compares unequal to an error, so this also fails when nothing was refused.
    EXPECT_EQ(refused, expected);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), expected);
}

// Paths join keys with slashes and count array elements from zero, so "list/2" is the third
// element. Invalid bytes in a key appear as visible \x escapes, which keeps the refusal itself
// valid text.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTextCheck,
    ::testing::Values(
        RequestCase{"Empty", json::object{}, std::nullopt},
        RequestCase{"EveryKindOfUtf8",
                    json::object{{"do", "/WAVE/create"},
                                 {"name", "Messung \xc3\xa4 \xe2\x84\xa6 \xf0\x9f\x94\x8b"},
                                 {"n", 3},
                                 {"list", json::array{nullptr, true, 1.5, "\xc2\xb5"}}},
                    std::nullopt},
        RequestCase{"ValueAtTheTop", json::object{{"do", "/WAVE/create"}, {"name", "Messung_\xe4.dat"}}, "name"},
        RequestCase{"KeyShownEscaped", json::object{{"do", "/x"}, {"gr\xfc\xdf", 1}}, "gr\\xfc\\xdf"},
        RequestCase{"ValueUnderAnEscapedKey",
                    json::object{{"settings", json::object{{"\xc3\xa4", "fine"}, {"b", "\xed\xa0\x80"}}}},
                    "settings/b"},
        RequestCase{"ElementOfAnArray", json::object{{"list", json::array{"a", "b", "\xc0\x80"}}}, "list/2"},
        RequestCase{"TheFirstOfTwo", json::object{{"a", "\xff"}, {"b", "\xfe"}}, "a"},
        RequestCase{"CutShortAtTheEnd", json::object{{"id", "wave-\xe2\x84"}}, "id"},
        RequestCase{"FarDown", nested(5000, json::value("\xfc")), nestedPath(5000)}),
    ByRowName{});

TEST(RequestTextCheck, ARawTextIsNamedAsAWhole) {
    EXPECT_FALSE(RequestTexts::refuseIllFormed(std::string_view(R"({"do":"/id","x":"\u00e4"})")).has_value());
    EXPECT_EQ(RequestTexts::refuseIllFormed(std::string_view("{\"do\":\"/id\",\"x\":\"\xe4\"}")),
              ErrorObject(ErrorCodeEnum::INVALID_PARAMETER, "invalid parameter '{0}': {1}", "request",
                          "a text sent to the workstation must be valid UTF-8"));
}

}  // namespace
