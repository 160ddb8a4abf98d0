#include "json_common/complex_json.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "cpp/json_common/json_expect.hpp"

namespace {

TEST(ComplexSpectrumJson, WritesScientificKeysInAscendingOrder) {
    const ComplexSpectrum s{{1000.0, {0.5, 0.0}}, {10.0, {1.0, -2.0}}};
    EXPECT_EQ(JsonExpect::write(s), R"({"1.000000000000000e+01":{"real":1E0,"imag":-2E0},)"
                                    R"("1.000000000000000e+03":{"real":5E-1,"imag":0E0}})");
}

TEST(ComplexSpectrumJson, FrequenciesAgreeingInSixteenDigitsShareOneKeyWithTheLaterValue) {
    const double f = 1.0;
    const double g = std::nextafter(f, 2.0);  // differs only in the seventeenth digit
    const ComplexSpectrum s{{0.5, {9, 9}}, {f, {1, 1}}, {g, {2, 2}}};
    const auto v = boost::json::value_from(s);
    const auto& o = v.as_object();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.begin()->key(), "5.000000000000000e-01");
    EXPECT_EQ(o.at("1.000000000000000e+00").at("real").as_double(), 2.0);
}

TEST(ComplexSpectrumJson, RoundTripKeepsFrequenciesThatSixteenDigitsIdentify) {
    const ComplexSpectrum s{{0.1, {1, 2}}, {1.0, {-1, 0.25}}, {12345.678, {1e-9, -1e9}}, {1e6, {0, 0}}};
    EXPECT_EQ(boost::json::value_to<ComplexSpectrum>(boost::json::value_from(s)), s);
}

TEST(ComplexSpectrumJson, FrequencyNeedingSeventeenDigitsComesBackAsTheNearestSixteenDigitDouble) {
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
    std::optional<boost::json::error> jsonError;
    enum Std { NONE, INVALID_ARGUMENT, OUT_OF_RANGE } stdError;
};

class ComplexSpectrumReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ComplexSpectrumReader, EveryDefectThrows) {
    const auto& c = GetParam();
    const auto read = [&] { return JsonExpect::read<ComplexSpectrum>(c.text); };
    if (c.expected) {
        EXPECT_EQ(read(), *c.expected);
    } else if (c.jsonError) {
        JsonExpect::expectThrows<ComplexSpectrum>(c.text, *c.jsonError);
    } else if (c.stdError == ReadCase::INVALID_ARGUMENT) {
        try {
            read();
            FAIL();
        } catch (const std::invalid_argument& e) {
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
                      ReadCase{"key_with_trailing_text", R"({"1e3Hz":{"real":0.0,"imag":0.0}})", {}, {}, INVALID},
                      ReadCase{"key_with_comma_decimal", R"({"1,5":{"real":0.0,"imag":0.0}})", {}, {}, INVALID},
                      ReadCase{"key_nan", R"({"nan":{"real":0.0,"imag":0.0}})", {}, {}, INVALID},
                      ReadCase{"key_too_large", R"({"1e400":{"real":0.0,"imag":0.0}})", {}, {}, RANGE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComplexJson, ReadsRealAndImaginaryParts) {
    EXPECT_EQ(JsonExpect::read<std::complex<double>>(R"({"imag":-2.5,"real":1.5})"), std::complex<double>(1.5, -2.5));
    JsonExpect::expectThrows<std::complex<double>>(R"("1+2i")", boost::json::error::not_object);
}

// A host program may switch to a comma-decimal locale; keys must read the same.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
    std::string saved_;
};

TEST_F(CommaLocale, KeysAreWrittenAndReadIndependentlyOfTheLocale) {
    const ComplexSpectrum s{{1.5, {1, 2}}, {1.25, {3, 4}}, {1234.5, {5, 6}}};
    const auto v = boost::json::value_from(s);
    EXPECT_TRUE(v.as_object().contains("1.500000000000000e+00"));
    EXPECT_EQ(boost::json::value_to<ComplexSpectrum>(v), s);
}

}  // namespace
