/*
 * Checks the conversion between a spectrum, which maps frequencies to complex values, and a JSON
 * object that uses the frequencies as text keys. The writing tests compare exact text, and the
 * round trips show which frequencies survive a key of sixteen digits. Reading is driven by two
 * tables: one feeds whole documents and names the map or exception expected, the other varies the
 * key alone and keeps the value fixed. The last fixture switches the process to a comma-decimal
 * locale for one round trip and then restores the old one.
 */
#include "json_common/complex_json.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

// The initialiser names 1000 before 10, yet 10 must be written first, so the order follows the
// numeric frequency. A key has one digit before the point and fifteen after it, while the parts
// use the serializer's own short form, such as 5E-1.
TEST(ComplexSpectrumJson, WritesScientificKeysInAscendingOrder) {
    const ComplexSpectrum s{{1000.0, {0.5, 0.0}}, {10.0, {1.0, -2.0}}};
    EXPECT_EQ(JsonExpect::write(s), R"({"1.000000000000000e+01":{"real":1E0,"imag":-2E0},)"
                                    R"("1.000000000000000e+03":{"real":5E-1,"imag":0E0}})");
}

TEST(ComplexSpectrumJson, FrequenciesAgreeingInSixteenDigitsShareOneKeyWithTheLaterValue) {
    const double f = 1.0;
    const double g = std::nextafter(f, 2.0);  // differs only in the seventeenth digit
    // Three frequencies become two keys: f and g both print as 1.000000000000000e+00, and since g
    // comes later in the map its value 2 replaces the 1 stored for f.
    const ComplexSpectrum s{{0.5, {9, 9}}, {f, {1, 1}}, {g, {2, 2}}};
    const auto v = boost::json::value_from(s);
    const auto& o = v.as_object();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.begin()->key(), "5.000000000000000e-01");
    EXPECT_EQ(o.at("1.000000000000000e+00").at("real").as_double(), 2.0);
}

// Exact equality is possible here because each frequency is the double nearest to its own
// sixteen-digit text; 12345.678, for example, is written as 1.234567800000000e+04 and parses to
// the same double.
TEST(ComplexSpectrumJson, RoundTripKeepsFrequenciesThatSixteenDigitsIdentify) {
    const ComplexSpectrum s{{0.1, {1, 2}}, {1.0, {-1, 0.25}}, {12345.678, {1e-9, -1e9}}, {1e6, {0, 0}}};
    EXPECT_EQ(boost::json::value_to<ComplexSpectrum>(boost::json::value_from(s)), s);
}

TEST(ComplexSpectrumJson, FrequencyNeedingSeventeenDigitsComesBackAsTheNearestSixteenDigitDouble) {
    // This is 1 + 2^-52, about 1.00000000000000022. Its key is cut to 1.000000000000000e+00, so
    // the step above 1.0 is lost on the way back.
    const double f = std::nextafter(1.0, 2.0);
    const auto back = boost::json::value_to<ComplexSpectrum>(boost::json::value_from(ComplexSpectrum{{f, {1, 1}}}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->first, 1.0);
}

struct ReadCase {
    const char* name;
    const char* text;
    // Either the map read, or which exception the reader throws.
    std::optional<ComplexSpectrum> expected;
    // Looked at only when no map is expected.
    std::optional<boost::json::error> jsonError;
    // Decides when both optionals are empty. The test treats any value other than INVALID_ARGUMENT
    // as out of range there, so such a row has to name its exception.
    enum Std { NONE, INVALID_ARGUMENT, OUT_OF_RANGE } stdError;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ComplexSpectrumReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ComplexSpectrumReader, EveryDefectThrows) {
    const auto& c = GetParam();
    // Wrapped in a lambda so that the read runs inside the try block or the comparison that judges
    // it, not before.
    const auto read = [&] { return JsonExpect::read<ComplexSpectrum>(c.text); };
    if (c.expected) {
        EXPECT_EQ(read(), *c.expected);
    } else if (c.jsonError) {
        JsonExpect::expectThrows<ComplexSpectrum>(c.text, *c.jsonError);
    } else if (c.stdError == ReadCase::INVALID_ARGUMENT) {
        try {
            read();
            // Reached when nothing was thrown; FAIL records the failure and returns from the test.
            // An exception of another type passes the handler and is reported by GoogleTest.
            FAIL();
        } catch (const std::invalid_argument& e) {
            // Pins the message text that libstdc++ gives to exceptions from std::stod.
            EXPECT_STREQ(e.what(), "stod");
        }
    } else {
        try {
            read();
            FAIL();
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "stod");
        }
    }
}

using boost::json::error;
constexpr auto INVALID = ReadCase::INVALID_ARGUMENT;
constexpr auto RANGE = ReadCase::OUT_OF_RANGE;

// Keys are compared as numbers, so "1e3" and "1000" are the same frequency and the later member
// wins. Both parts must be JSON doubles: 0e0 is accepted, but the integer 0 raises not_double. A
// missing part raises out_of_range as a JSON error, which is distinct from the std::out_of_range
// thrown for the key 1e400.
INSTANTIATE_TEST_SUITE_P(
    Defects, ComplexSpectrumReader,
    ::testing::Values(ReadCase{"empty", "{}", ComplexSpectrum{}, {}, ReadCase::NONE},
                      ReadCase{"two_entries",
                               R"({"1e3":{"real":1.0,"imag":-1.0},"10":{"real":0.5,"imag":0e0}})",
                               ComplexSpectrum{{10.0, {0.5, 0.0}}, {1000.0, {1.0, -1.0}}},
                               {},
                               ReadCase::NONE},
                      ReadCase{"equal_values_keep_the_later",
                               R"({"1e3":{"real":1.0,"imag":1.0},"1000":{"real":2.0,"imag":2.0}})",
                               ComplexSpectrum{{1000.0, {2.0, 2.0}}},
                               {},
                               ReadCase::NONE},
                      ReadCase{"infinity_key",
                               R"({"inf":{"real":1.0,"imag":1.0}})",
                               ComplexSpectrum{{INFINITY, {1.0, 1.0}}},
                               {},
                               ReadCase::NONE},
                      ReadCase{"not_an_object", "[]", {}, error::not_object, ReadCase::NONE},
                      ReadCase{"value_not_an_object", R"({"1":[1.0,2.0]})", {}, error::not_object, ReadCase::NONE},
                      ReadCase{
                          "real_an_integer", R"({"1":{"real":0,"imag":0.0}})", {}, error::not_double, ReadCase::NONE},
                      ReadCase{"imag_missing", R"({"1":{"real":0.0}})", {}, error::out_of_range, ReadCase::NONE},
                      ReadCase{"key_not_a_number", R"({"abc":{"real":0.0,"imag":0.0}})", {}, {}, INVALID},
                      ReadCase{"key_empty", R"({"":{"real":0.0,"imag":0.0}})", {}, {}, INVALID},
                      ReadCase{"key_nan", R"({"nan":{"real":0.0,"imag":0.0}})", {}, {}, INVALID},
                      ReadCase{"key_too_large", R"({"1e400":{"real":0.0,"imag":0.0}})", {}, {}, RANGE}),
    ByRowName{});

// Keys are read as the standard string-to-double conversion reads them: the longest number at the
// start of the key, after any white space.
struct KeyCase {
    const char* name;
    const char* key;
    std::optional<double> frequency;  // empty: the key is refused
    // Read only when frequency is empty, so accepted keys can leave the default.
    ReadCase::Std refusal = ReadCase::NONE;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class SpectrumKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SpectrumKey, ReadsLikeTheStandardConversion) {
    const auto& c = GetParam();
    // The object is built directly instead of parsed, so keys holding tabs, newlines and other
    // control characters need no JSON escapes.
    boost::json::object object;
    object[c.key] = boost::json::object{{"real", 1.5}, {"imag", -0.5}};
    const boost::json::value value(std::move(object));
    if (c.frequency) {
        const auto spectrum = boost::json::value_to<ComplexSpectrum>(value);
        ASSERT_EQ(spectrum.size(), 1u);
        EXPECT_EQ(spectrum.begin()->first, *c.frequency);
        // Equality cannot tell -0.0 from 0.0, so the sign is compared separately for the key "-0".
        EXPECT_EQ(std::signbit(spectrum.begin()->first), std::signbit(*c.frequency));
        EXPECT_EQ(spectrum.begin()->second, std::complex<double>(1.5, -0.5));
    } else if (c.refusal == ReadCase::INVALID_ARGUMENT) {
        EXPECT_THROW(boost::json::value_to<ComplexSpectrum>(value), std::invalid_argument);
    } else {
        EXPECT_THROW(boost::json::value_to<ComplexSpectrum>(value), std::out_of_range);
    }
}

// Some results come from stopping early: "0xg" has no hexadecimal digit, so only its 0 is read,
// and "infinit" matches just "inf". Hexadecimal exponents are powers of two, so 0x1.8p3 is 1.5 * 8
// = 12. The smallest normal double is accepted, but 1e-310, which a double could hold with fewer
// digits, is refused as out of range, like 1e-400.
INSTANTIATE_TEST_SUITE_P(
    Keys, SpectrumKey,
    ::testing::Values(
        KeyCase{"plain_decimal", "1000", 1000.0}, KeyCase{"written_form", "1.000000000000000e+03", 1000.0},
        KeyCase{"leading_white_space", " \t\n\v\f\r12.5", 12.5}, KeyCase{"trailing_text_ignored", "1e3Hz", 1000.0},
        KeyCase{"comma_ends_the_number", "1,5", 1.0}, KeyCase{"dangling_exponent_ignored", "2e+", 2.0},
        KeyCase{"plus_sign", "+7", 7.0}, KeyCase{"negative_zero", "-0", -0.0}, KeyCase{"leading_point", ".25", 0.25},
        KeyCase{"hexadecimal", "0x1.8p3", 12.0}, KeyCase{"hexadecimal_upper_case", "-0X1P-2", -0.25},
        KeyCase{"hexadecimal_without_exponent", "0x10", 16.0}, KeyCase{"hex_prefix_without_digits_is_zero", "0xg", 0.0},
        KeyCase{"infinity_any_case", "InFiNiTy", INFINITY}, KeyCase{"negative_infinity", " -inf", -INFINITY},
        KeyCase{"infinity_prefix", "infinit", INFINITY},
        KeyCase{"smallest_normal", "2.2250738585072014e-308", 2.2250738585072014e-308},
        KeyCase{"no_number", "abc", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"empty", "", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"white_space_only", "  ", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"two_signs", "+-1", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"lone_point", ".", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"nan", "nan", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"nan_with_payload", "-nan(7)", std::nullopt, ReadCase::INVALID_ARGUMENT},
        KeyCase{"beyond_the_range", "-1e400", std::nullopt, ReadCase::OUT_OF_RANGE},
        KeyCase{"hexadecimal_beyond_the_range", "0x1p2000", std::nullopt, ReadCase::OUT_OF_RANGE},
        KeyCase{"underflow_to_zero", "1e-400", std::nullopt, ReadCase::OUT_OF_RANGE},
        KeyCase{"below_the_normal_range", "1e-310", std::nullopt, ReadCase::OUT_OF_RANGE}),
    ByRowName{});

TEST(ComplexJson, ReadsRealAndImaginaryParts) {
    // The members are given in reverse to show that they are found by name, not by position.
    EXPECT_EQ(JsonExpect::read<std::complex<double>>(R"({"imag":-2.5,"real":1.5})"), std::complex<double>(1.5, -2.5));
    JsonExpect::expectThrows<std::complex<double>>(R"("1+2i")", boost::json::error::not_object);
}

// A host program may switch to a comma-decimal locale; keys must read the same.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale only queries the current one. The result is copied because a later
        // setlocale call may overwrite the returned string.
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        // Skipping here prevents the test body from running, but TearDown still runs, so saved_
        // must be filled before this line.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    }
    // The locale belongs to the whole process and would otherwise stay changed for later tests.
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
    std::string saved_;
};

TEST_F(CommaLocale, KeysAreWrittenAndReadIndependentlyOfTheLocale) {
    // With a decimal comma, a locale-dependent reader would stop at the point, turning both 1.5
    // and 1.25 into 1 and merging two entries.
    const ComplexSpectrum s{{1.5, {1, 2}}, {1.25, {3, 4}}, {1234.5, {5, 6}}};
    const auto v = boost::json::value_from(s);
    EXPECT_TRUE(v.as_object().contains("1.500000000000000e+00"));
    EXPECT_EQ(boost::json::value_to<ComplexSpectrum>(v), s);
}

}  // namespace
