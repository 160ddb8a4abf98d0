/*
 * Checks how a user polynomial is read from and written to a plain JSON array of numbers, and how
 * two polynomials are ordered. Input that is no array, or an empty one, gives the default
 * coefficients 0 and 1, while an array with a non-numeric element raises an error. The default
 * also comes from the constructor, so tests that need an empty list set the coefficients member
 * directly.
 */
#include "json_common/configuration/user_polynomial_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

using Coefficients = std::vector<double>;

struct ReadCase {
    const char* name;
    const char* text;
    Coefficients expected;
    // When set, the read must raise this code and expected is ignored.
    std::optional<boost::json::error> raises;
};

class UserPolynomialReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(UserPolynomialReader, NumbersBecomeCoefficientsOtherwiseDefault) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<UserPolynomial>(c.text, *c.raises);
    } else {
        EXPECT_EQ(JsonExpect::read<UserPolynomial>(c.text).coefficients, c.expected);
    }
}

constexpr auto NOT_NUMBER = boost::json::error::not_number;

// Integers of either sign become doubles. 18446744073709551615 is 2^64 - 1, which a double cannot
// hold; it rounds to 2^64, as does the literal it is compared with. One bad element rejects the
// whole array: [1,"2"] does not yield the 1.
INSTANTIATE_TEST_SUITE_P(
    Defects, UserPolynomialReader,
    ::testing::Values(
        ReadCase{"empty_array", "[]", {0.0, 1.0}, {}},
        ReadCase{"not_an_array", R"({"coefficients":[3]})", {0.0, 1.0}, {}}, ReadCase{"null", "null", {0.0, 1.0}, {}},
        ReadCase{"integer_and_double", "[2,0.5]", {2.0, 0.5}, {}},
        ReadCase{"unsigned_and_negative", "[18446744073709551615,-4]", {18446744073709551615.0, -4.0}, {}},
        ReadCase{"string_element", R"([1,"2"])", {}, NOT_NUMBER}, ReadCase{"bool_element", "[true]", {}, NOT_NUMBER},
        ReadCase{"null_element", "[null]", {}, NOT_NUMBER}, ReadCase{"array_element", "[[1]]", {}, NOT_NUMBER}),
    ByRowName{});

TEST(UserPolynomialJson, WritesFloatingPointArray) {
    EXPECT_EQ(JsonExpect::write(UserPolynomial({2.0, 0.5})), "[2E0,5E-1]");
}

TEST(UserPolynomialJson, EmptyCoefficientsWriteEmptyArrayButReadBackAsDefault) {
    UserPolynomial p;
    // Cleared after construction, because constructing from an empty list would put the default
    // back. This state therefore does not survive a round trip.
    p.coefficients.clear();
    EXPECT_EQ(JsonExpect::write(p), "[]");
    EXPECT_EQ(boost::json::value_to<UserPolynomial>(boost::json::value_from(p)).coefficients, (Coefficients{0.0, 1.0}));
}

TEST(UserPolynomial, ConstructionDefaultsOnlyForEmptyList) {
    EXPECT_EQ(UserPolynomial().coefficients, (Coefficients{0.0, 1.0}));
    EXPECT_EQ(UserPolynomial(Coefficients{}).coefficients, (Coefficients{0.0, 1.0}));
    EXPECT_EQ(UserPolynomial(Coefficients{3.0}).coefficients, (Coefficients{3.0}));
}

struct OrderCase {
    const char* name;
    Coefficients a;
    Coefficients b;
    bool aLess;
    bool bLess;
};

class UserPolynomialOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(UserPolynomialOrder, FirstDifferingPositionDecidesThenLength) {
    const auto& c = GetParam();
    UserPolynomial a, b;
    // Assigned directly so that the row with two empty lists really compares empty lists.
    a.coefficients = c.a;
    b.coefficients = c.b;
    EXPECT_EQ(a < b, c.aLess);
    EXPECT_EQ(b < a, c.bLess);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A shorter list that matches the start of a longer one is less. NaN is unordered, and the
// comparison ends at the first position holding it: {NaN, 0} against {NaN, 1} is false both ways,
// although 0 < 1 would decide at the next position. std::lexicographical_compare would walk on and
// report true.
INSTANTIATE_TEST_SUITE_P(Cases, UserPolynomialOrder,
                         ::testing::Values(OrderCase{"equal", {0, 1}, {0, 1}, false, false},
                                           OrderCase{"first_differs", {0, 5}, {1, 0}, true, false},
                                           OrderCase{"second_differs", {0, 1}, {0, 2}, true, false},
                                           OrderCase{"prefix_is_less", {0}, {0, 1}, true, false},
                                           OrderCase{"both_empty", {}, {}, false, false},
                                           OrderCase{"nan_decides_neither", {NaN, 0}, {1, 5}, false, false},
                                           OrderCase{"nan_stops_the_walk", {NaN, 0}, {NaN, 1}, false, false}),
                         ByRowName{});

}  // namespace
