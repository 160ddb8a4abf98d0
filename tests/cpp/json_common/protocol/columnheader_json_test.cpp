/*
 * Checks how a list of columns is read from a JSON object holding parallel arrays of dimensions,
 * units and optional urns. Each table row goes through one parameterised test, which either
 * compares the columns read or demands a given error code. Defects of structure yield an empty
 * list, while a wrongly typed element that is needed for a column makes the read throw.
 */
#include "json_common/protocol/columnheader_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

using Columns = std::vector<ColumnHeader>;

struct ReadCase {
    const char* name;
    const char* text;
    Columns expected;
    // When set, the read must throw this code and expected is not looked at, so the error rows
    // leave expected empty.
    std::optional<boost::json::error> raises;
};

class ColumnListReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ColumnListReader, ShortestArrayDecidesAndStructuralDefectsGiveNoColumns) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<Columns>(c.text, *c.raises);
    } else {
        EXPECT_EQ(JsonExpect::read<Columns>(c.text), c.expected);
    }
}

constexpr auto NOT_STRING = boost::json::error::not_string;

// The column count is the length of the shortest usable array. With lengths 3, 2 and 4 two columns
// result, (a, x, 1) and (b, y, 2). Absent or mistyped urns do not count as length zero, but absent
// units or dimensions leave no columns. Elements past the count raise nothing: units ["x",2]
// beside one dimension still gives (a, x).
INSTANTIATE_TEST_SUITE_P(
    Defects, ColumnListReader,
    ::testing::Values(
        ReadCase{"not_an_object", R"(["V"])", {}, {}},
        ReadCase{"without_urns", R"({"dimensions":["U","I"],"units":["V","A"]})", {{"U", "V"}, {"I", "A"}}, {}},
        ReadCase{"with_urns",
                 R"({"dimensions":["U"],"units":["V"],"urns":["MAIN:1:POT:U"]})",
                 {{"U", "V", "MAIN:1:POT:U"}},
                 {}},
        ReadCase{"shortest_decides",
                 R"({"dimensions":["a","b","c"],"units":["x","y"],"urns":["1","2","3","4"]})",
                 {{"a", "x", "1"}, {"b", "y", "2"}},
                 {}},
        ReadCase{"urns_shortest", R"({"dimensions":["a","b"],"units":["x","y"],"urns":["1"]})", {{"a", "x", "1"}}, {}},
        ReadCase{"units_missing", R"({"dimensions":["a"],"urns":["1"]})", {}, {}},
        ReadCase{"units_a_string", R"({"dimensions":["a"],"units":"x","urns":["1"]})", {}, {}},
        ReadCase{"dimensions_missing", R"({"units":["x"]})", {}, {}},
        ReadCase{"urns_a_string_is_ignored", R"({"dimensions":["a"],"units":["x"],"urns":"1"})", {{"a", "x"}}, {}},
        ReadCase{"empty_arrays", R"({"dimensions":[],"units":[]})", {}, {}},
        ReadCase{"number_in_units", R"({"dimensions":["a"],"units":[1]})", {}, NOT_STRING},
        ReadCase{"null_in_urns", R"({"dimensions":["a"],"units":["x"],"urns":[null]})", {}, NOT_STRING},
        ReadCase{"bad_element_beyond_count_is_unused", R"({"dimensions":["a"],"units":["x",2]})", {{"a", "x"}}, {}}),
    ByRowName{});

TEST(ColumnHeader, ConstructsFromDimensionAndUnitWithEmptyUrn) {
    const ColumnHeader c("U", "V");
    EXPECT_EQ(c.dimension, "U");
    EXPECT_EQ(c.unit, "V");
    EXPECT_TRUE(c.urn.empty());
}

}  // namespace
