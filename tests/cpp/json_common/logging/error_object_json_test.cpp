/*
 * Checks how an ErrorObject turns into Boost.JSON and back, both as a json::value in memory and
 * through serialized text. Content that does not describe a valid error is not reported by an
 * exception: it converts to one fixed value, held in UNKNOWN, and the rejection tests compare with
 * that. The last test looks at the JSON built from an error code alone.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"

namespace json = boost::json;

namespace {

// json::parse throws on malformed text, so texts given here must be well-formed JSON; only the
// conversion turns defects into a value.
ErrorObject read(std::string_view text) {
    return json::value_to<ErrorObject>(json::parse(text));
}

// Compared as a whole, message included: an UNKNOWN_ERR that carries the message "m" differs from
// it and counts as read.
const ErrorObject UNKNOWN(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");

TEST(ErrorJson, SuccessValueRoundTrips) {
    json::value v = json::value_from(ErrorObject{});
    EXPECT_EQ(json::serialize(v),
              R"({"number":0,"code":"NONE","message":"no error occoured","message_parameters":[]})");
    EXPECT_EQ(json::value_to<ErrorObject>(v), ErrorObject{});
}

TEST(ErrorJson, WritesEveryParameterKindInOrder) {
    ErrorObject e(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "{0}{1}{2}{3}{4}", true, 2.0, -3, std::uint64_t{4}, "five");
    json::value v = json::value_from(e);
    EXPECT_EQ(
        json::serialize(v),
        R"({"number":4100,"code":"CONNECTION_WAS_CLOSED","message":"{0}{1}{2}{3}{4}","message_parameters":[true,2E0,-3,4,"five"]})");
    // Without passing through text every alternative survives.
    EXPECT_EQ(json::value_to<ErrorObject>(v), e);
    // Through text a small unsigned becomes signed, a whole double stays a double.
    auto back = read(json::serialize(v));
    // The bare 4 parses as a signed integer, index 2, while 2E0 has an exponent and parses as a
    // double, index 1.
    EXPECT_EQ(back.getMessageParameters()[3].index(), 2u);
    EXPECT_EQ(back.getMessageParameters()[1].index(), 1u);
}

TEST(ErrorJson, CodeOutsideTableWritesUnknownNameAndDoesNotReadBack) {
    // 0x1FFF (8191) is not in the name table. It is written with its own number but the name of
    // 195948557, so on reading the two disagree and even the message "m" is lost.
    auto e = ErrorObject::fromParts(static_cast<ErrorCodeEnum>(0x1FFF), "m", {});
    json::value v = json::value_from(e);
    EXPECT_EQ(v.at("number").as_uint64(), 0x1FFFu);
    EXPECT_EQ(v.at("code").as_string(), "UNKNOWN_ERR");
    EXPECT_EQ(json::value_to<ErrorObject>(v), UNKNOWN);
}

struct ReadCase {
    const char* name;
    const char* text;
    bool ok;
};

class ErrorJsonReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ErrorJsonReader, NeverThrowsAndRejectsDefects) {
    const auto& c = GetParam();
    ErrorObject e;
    // Stops the test on a throw, since e would still hold the success value and the comparisons
    // below would mean nothing.
    ASSERT_NO_THROW(e = read(c.text));
    if (c.ok) {
        EXPECT_NE(e, UNKNOWN) << c.name;
    } else {
        EXPECT_EQ(e, UNKNOWN) << c.name;
    }
}

// The number must be whole and match the name: 4100.0 passes, 4100.5 does not, and
// 1.8446744073709552e19 is 2^64, one past the largest std::uint64_t. A message_parameters that is
// no array is ignored, but one bad element inside an array rejects the whole object.
INSTANTIATE_TEST_SUITE_P(
    Defects, ErrorJsonReader,
    ::testing::Values(
        ReadCase{"plain", R"({"number":4100,"code":"CONNECTION_WAS_CLOSED","message":"m"})", true},
        ReadCase{"float number", R"({"number":4100.0,"code":"CONNECTION_WAS_CLOSED","message":"m"})", true},
        ReadCase{"fraction", R"({"number":4100.5,"code":"CONNECTION_WAS_CLOSED","message":"m"})", false},
        ReadCase{"negative", R"({"number":-1,"code":"CONNECTION_WAS_CLOSED","message":"m"})", false},
        ReadCase{"bool number", R"({"number":true,"code":"NONE","message":"m"})", false},
        ReadCase{"string number", R"({"number":"0","code":"NONE","message":"m"})", false},
        ReadCase{"name disagrees", R"({"number":4100,"code":"CONNECTION_FAILED","message":"m"})", false},
        ReadCase{"unknown name with its number", R"({"number":195948557,"code":"WHATEVER","message":"m"})", true},
        ReadCase{"unknown name", R"({"number":4100,"code":"WHATEVER","message":"m"})", false},
        ReadCase{"code not string", R"({"number":0,"code":0,"message":"m"})", false},
        ReadCase{"no message", R"({"number":0,"code":"NONE"})", false},
        ReadCase{"message number", R"({"number":0,"code":"NONE","message":1})", false},
        ReadCase{"params string ignored", R"({"number":0,"code":"NONE","message":"m","message_parameters":"x"})", true},
        ReadCase{"null param", R"({"number":0,"code":"NONE","message":"m","message_parameters":[null]})", false},
        ReadCase{"object param", R"({"number":0,"code":"NONE","message":"m","message_parameters":[{}]})", false},
        ReadCase{"extra keys", R"({"x":1,"message":"m","code":"NONE","number":0})", true},
        ReadCase{"huge float", R"({"number":1.8446744073709552e19,"code":"NONE","message":"m"})", false},
        ReadCase{"not object", R"([1,2])", false}),
    [](const auto& row) {
        // GoogleTest wants letters, digits and underscores in these names, so a new row's name may
        // hold only those and spaces, and must be unique.
        std::string n = row.param.name;
        for (auto& c : n)
            if (c == ' ') c = '_';
        return n;
    });

TEST(ErrorJson, UnknownNameWithItsNumberKeepsMessage) {
    auto e = read(R"({"number":195948557,"code":"WHATEVER","message":"sent"})");
    EXPECT_EQ(e.getErrorCodeEnum(), ErrorCodeEnum::UNKNOWN_ERR);
    EXPECT_EQ(e.getMessageFormatString(), "sent");
}

TEST(ErrorJson, FactoryMakesFixedMessages) {
    EXPECT_EQ(
        json::serialize(ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>()),
        R"({"number":4103,"code":"OPERATION_TIMED_OUT","message":"operation timed out","message_parameters":[]})");
    EXPECT_EQ(ErrorFactory::makeJsonError<ErrorCodeEnum::STOPPED_MANUALLY>().at("message").as_string(),
              "manually stopped");
    EXPECT_EQ(ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_BROKEN>().at("message").as_string(),
              "network connection lost");
}

}  // namespace
