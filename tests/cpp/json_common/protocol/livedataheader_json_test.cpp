/*
 * Checks reading and writing of the live data header, which consists of a long name, a short name
 * and a columns object with parallel arrays. Table rows feed JSON texts to the reader and compare
 * the result or expect an error code. The remaining tests write a header, compare the exact text
 * and read it back to an equal object.
 */
#include "json_common/protocol/livedataheader_json.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    LiveDataHeader expected;
    // Empty for rows that must read without an exception, including those whose result is the
    // empty header.
    std::optional<boost::json::error> raises;
};

class LiveDataHeaderReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LiveDataHeaderReader, StructuralDefectsGiveTheEmptyHeader) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<LiveDataHeader>(c.text, *c.raises);
    } else {
        EXPECT_EQ(JsonExpect::read<LiveDataHeader>(c.text), c.expected);
    }
}

// The columns member must be an object. An array in its place, or no member at all, discards the
// valid names too, whereas {} keeps both names and gives zero columns. A short name of 1 also
// empties the whole header, but a 1 among the dimensions throws.
INSTANTIATE_TEST_SUITE_P(
    Defects, LiveDataHeaderReader,
    ::testing::Values(
        ReadCase{"not_an_object", "null", {}, {}},
        ReadCase{"well_formed",
                 R"({"measurement_type":"Cyclic Voltammetry","measurement_type_short":"CV",)"
                 R"("columns":{"dimensions":["t","U"],"units":["s","V"],"urns":["","MAIN:1:POT:U"]}})",
                 LiveDataHeader("Cyclic Voltammetry", "CV", {{"t", "s", ""}, {"U", "V", "MAIN:1:POT:U"}}),
                 {}},
        ReadCase{"columns_an_array_drops_the_names",
                 R"({"measurement_type":"Cyclic Voltammetry","measurement_type_short":"CV","columns":[]})",
                 {},
                 {}},
        ReadCase{"columns_missing", R"({"measurement_type":"a","measurement_type_short":"b"})", {}, {}},
        ReadCase{"short_name_a_number", R"({"measurement_type":"a","measurement_type_short":1,"columns":{}})", {}, {}},
        ReadCase{"columns_without_arrays",
                 R"({"measurement_type":"a","measurement_type_short":"b","columns":{}})",
                 LiveDataHeader("a", "b", {}),
                 {}},
        ReadCase{"number_among_dimensions",
                 R"({"measurement_type":"a","measurement_type_short":"b",)"
                 R"("columns":{"dimensions":[1],"units":["V"]}})",
                 {},
                 boost::json::error::not_string}),
    ByRowName{});

TEST(LiveDataHeaderJson, WritesAllThreeArraysEvenWithoutColumns) {
    const LiveDataHeader header("Open Circuit Voltage", "OCV", {});
    // The empty arrays are still written, so columns remains an object and the names survive the
    // reading back below.
    EXPECT_EQ(JsonExpect::write(header), R"({"measurement_type":"Open Circuit Voltage","measurement_type_short":"OCV",)"
                                         R"("columns":{"dimensions":[],"units":[],"urns":[]}})");
    EXPECT_EQ(boost::json::value_to<LiveDataHeader>(boost::json::value_from(header)), header);
}

TEST(LiveDataHeaderJson, RoundTripKeepsColumnsInOrder) {
    // The first column has no urn, yet "" is written in its slot. Leaving it out would shift the
    // urns, pairing that of U with t.
    const LiveDataHeader header("Ramp", "RAMP", {{"t", "s"}, {"U", "V", "MAIN:1:POT:U"}, {"I", "A", "MAIN:1:POT:I"}});
    EXPECT_EQ(JsonExpect::write(header),
              R"({"measurement_type":"Ramp","measurement_type_short":"RAMP","columns":{"dimensions":["t","U","I"],)"
              R"("units":["s","V","A"],"urns":["","MAIN:1:POT:U","MAIN:1:POT:I"]}})");
    EXPECT_EQ(boost::json::value_to<LiveDataHeader>(boost::json::value_from(header)), header);
}

}  // namespace
