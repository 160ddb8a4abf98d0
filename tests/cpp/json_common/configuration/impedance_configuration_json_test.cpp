/*
 * Checks that reading an impedance configuration tolerates bad input: a member that is missing or
 * not a string becomes an empty string, without an exception and without touching the other
 * members. Writing is checked by exact text and by a round trip.
 */
#include "json_common/configuration/impedance_configuration_json.hpp"

#include <gtest/gtest.h>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    ImpedanceConfiguration expected;
};

class ImpedanceConfigurationReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ImpedanceConfigurationReader, MissingOrMistypedMembersAreEmpty) {
    const auto& c = GetParam();
    EXPECT_EQ(JsonExpect::read<ImpedanceConfiguration>(c.text), c.expected);
}

// An array as the whole document leaves all three strings empty, whereas the number under
// impedance_name empties that member alone and "a" and "b" survive.
INSTANTIATE_TEST_SUITE_P(
    Defects, ImpedanceConfigurationReader,
    ::testing::Values(
        ReadCase{"not_an_object", R"(["a","b","c"])", {}},
        ReadCase{"full",
                 R"({"numerator":"MAIN:1:POT:U","denominator":"MAIN:1:POT:I","impedance_name":"Z"})",
                 {"MAIN:1:POT:U", "MAIN:1:POT:I", "Z"}},
        ReadCase{"denominator_missing", R"({"numerator":"a","impedance_name":"Z"})", {"a", "", "Z"}},
        ReadCase{"name_a_number", R"({"numerator":"a","denominator":"b","impedance_name":1})", {"a", "b", ""}}),
    ByRowName{});

TEST(ImpedanceConfigurationJson, WritesMembersInOrderAndRoundTrips) {
    // The empty name must still be written as "", not left out.
    const ImpedanceConfiguration c{"TBX8:1:CH1", "TBX8:1:CH2", ""};
    EXPECT_EQ(JsonExpect::write(c), R"({"numerator":"TBX8:1:CH1","denominator":"TBX8:1:CH2","impedance_name":""})");
    EXPECT_EQ(boost::json::value_to<ImpedanceConfiguration>(boost::json::value_from(c)), c);
}

}  // namespace
