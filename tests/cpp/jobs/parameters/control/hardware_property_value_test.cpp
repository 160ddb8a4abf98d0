// The hardware property value in its three forms: JSON from the workstation, JSON to it, and the
// text of a measurement file.

#include "jobs/parameters/control/hardware_property_value.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

struct JsonCase {
    std::string label;
    std::string json;
    // No value means the JSON is refused. The type of the literal selects the variant alternative,
    // so 3 and 3.0 are different expectations.
    std::optional<HardwarePropertyValue> expected;
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is shown by its label.
void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.label;
}

// The numeric value decides, not the spelling: a whole number within the int range becomes an int,
// so 3.0, 1e3 and -0.0 give 3, 1000 and 0. One step beyond, 2147483648 becomes a double. Strings
// stay strings even when they look like numbers or booleans.
const std::vector<JsonCase> FROM_JSON{
    {"True", "true", true},
    {"False", "false", false},
    {"SmallInteger", "3", 3},
    {"IntegralDouble", "3.0", 3},
    {"NegativeZero", "-0.0", 0},
    {"ExponentIntegral", "1e3", 1000},
    {"Fraction", "2.5", 2.5},
    {"Int32Max", "2147483647", 2147483647},
    {"Int32Min", "-2147483648", std::numeric_limits<int>::min()},
    {"AboveInt32", "2147483648", 2147483648.0},
    {"BelowInt32", "-2147483649", -2147483649.0},
    {"Uint64", "18446744073709551615", 18446744073709551615.0},
    {"DoubleAboveInt32", "2147483648.0", 2147483648.0},
    {"NumericString", R"("42")", std::string("42")},
    {"BooleanString", R"("true")", std::string("true")},
    {"Null", "null", std::nullopt},
    {"Array", "[1]", std::nullopt},
    {"Object", "{}", std::nullopt},
};

class HardwarePropertyFromJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(HardwarePropertyFromJson, TakesTheAlternativeOfItsForm) {
    const auto& c = GetParam();
    // Variant equality compares the alternative before the value, so an int 3 where a double 3.0
    // is expected fails.
    EXPECT_EQ(hardwarePropertyValueFromJson(json::parse(c.json)), c.expected);
}

// The label becomes part of the test name, so it must be unique in its table and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Property, HardwarePropertyFromJson, ::testing::ValuesIn(FROM_JSON),
                         [](const auto& row) { return row.param.label; });

struct TextCase {
    std::string label;
    HardwarePropertyValue value;
    std::string text;                               // what the value is written as
    std::optional<HardwarePropertyValue> readBack;  // what that text reads as, when not the value itself
    // Empty skips the JSON check, as for the infinities, which have no JSON number form.
    std::string json;                               // what the value is sent as
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

// The text and JSON forms of a double differ: 0.0001 is 1e-04 in the file but 1E-4 in JSON. A text
// counts as a number only as a whole, so "12 V" and "1abc" remain strings.
const std::vector<TextCase> TEXTS{
    {"True", true, "true", std::nullopt, "true"},
    {"False", false, "false", std::nullopt, "false"},
    {"NegativeInt", -42, "-42", std::nullopt, "-42"},
    {"Zero", 0, "0", std::nullopt, "0"},
    {"Int32Max", 2147483647, "2147483647", std::nullopt, "2147483647"},
    {"Int32Min", std::numeric_limits<int>::min(), "-2147483648", std::nullopt, "-2147483648"},
    {"Fraction", 2.5, "2.5", std::nullopt, "2.5E0"},
    // Nothing in the text marks the alternative: an integral double comes back as an int.
    {"IntegralDouble", 100.0, "100", HardwarePropertyValue{100}, "1E2"},
    {"SmallDouble", 0.0001, "1e-04", std::nullopt, "1E-4"},
    {"LargeDouble", 1e20, "1e+20", std::nullopt, "1E20"},
    {"Infinity", std::numeric_limits<double>::infinity(), "inf", std::nullopt, ""},
    {"NegativeInfinity", -std::numeric_limits<double>::infinity(), "-inf", std::nullopt, ""},
    {"Text", std::string("abc"), "abc", std::nullopt, R"("abc")"},
    {"NumberFollowedByText", std::string("12 V"), "12 V", std::nullopt, R"("12 V")"},
    {"TextWithLeadingInteger", std::string("1abc"), "1abc", std::nullopt, R"("1abc")"},
    {"CapitalisedTrueIsText", std::string("True"), "True", std::nullopt, R"("True")"},
    // Numeric-looking texts cannot be told from numbers in a file.
    {"NumericText", std::string("-42"), "-42", HardwarePropertyValue{-42}, R"("-42")"},
};

class HardwarePropertyText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HardwarePropertyText, WritesItsTextAndReadsItBack) {
    const auto& c = GetParam();
    EXPECT_EQ(VXml::to_string_xml(c.value), c.text);
    // Only rows whose alternative changes on the way fill readBack, such as 100.0, which is
    // written as 100 and returns as an int. The others must come back as the original value.
    EXPECT_EQ(hardwarePropertyValueFromText(c.text), c.readBack.value_or(c.value));
    if (!c.json.empty()) {
        EXPECT_EQ(json::serialize(json::value_from(c.value)), c.json);
    }
}

INSTANTIATE_TEST_SUITE_P(Property, HardwarePropertyText, ::testing::ValuesIn(TEXTS),
                         [](const auto& row) { return row.param.label; });

// Kept out of the table because a variant holding NaN never equals another one, so the row
// comparison could not succeed.
TEST(HardwarePropertyText, NanIsWrittenAndReadAsADouble) {
    const std::string text = VXml::to_string_xml(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(text, "nan");
    auto back = hardwarePropertyValueFromText(text);
    // Has to stop the test on failure, since std::get throws when another alternative is held.
    ASSERT_TRUE(std::holds_alternative<double>(back));
    EXPECT_TRUE(std::isnan(std::get<double>(back)));
}

// The same JSON can be read through Boost.JSON's value_to or through
// hardwarePropertyValueFromJson, and both must choose the same alternative. The second returns an
// optional, which equals a plain value only when it is filled, so a refusal would fail here too.
// The list therefore holds no null, array or object.
TEST(HardwarePropertyText, TheFactorysVariantReadingAgreesWithTheResultReader) {
    for (const char* text : {"true", "3", "3.0", "-0.0", "1e3", "2.5", "2147483647", "2147483648", "-2147483649",
                             "18446744073709551615", R"("x")"}) {
        const json::value v = json::parse(text);
        EXPECT_EQ(json::value_to<HardwarePropertyValue>(v), hardwarePropertyValueFromJson(v)) << text;
    }
}

}  // namespace
