/*
 * Checks the JSON form of the impedance spectroscopy live header and of the impedance, path and
 * potentiostat headers nested in it. Tables of JSON texts drive the readers, and separate tests
 * compare written output as whole strings, which pins the member order too. Missing or mistyped
 * members lead to fallback values, whereas a wrong element inside a column or polynomial array
 * makes the read throw, even from within the outer header. Column urns are accepted on reading but
 * left out on writing, so a round trip does not preserve them.
 */
#include <gtest/gtest.h>

#include <optional>

#include "cpp/json_common/json_expect.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "support/naming/case_name.hpp"

namespace {

constexpr auto NOT_STRING = boost::json::error::not_string;
constexpr auto NOT_NUMBER = boost::json::error::not_number;

// Shared by all the parameterised suites below. Googletest needs the generated case names to be
// unique within a suite and to consist of letters, digits and underscores, so row names must keep
// to that as well.
auto caseName = ByRowName{};

// ---- ImpedanceDataHeader ------------------------------------------------------------------------

struct NameCase {
    const char* name;
    const char* numerator;
    const char* denominator;
    // An empty string here means that no name is given and the constructor has to derive one.
    const char* given;
    const char* expected;
};

class ImpedanceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImpedanceName, GivenNameWinsOtherwiseDerivedFromPaths) {
    const auto& c = GetParam();
    const ImpedanceDataHeader h(c.numerator, c.denominator, {}, c.given);
    EXPECT_EQ(h.impedance_name, c.expected);
    // Deriving the name must not alter the stored paths: their colons stay, although the derived
    // name shows dots instead.
    EXPECT_EQ(h.numerator, c.numerator);
    EXPECT_EQ(h.denominator, c.denominator);
}

INSTANTIATE_TEST_SUITE_P(Constructor, ImpedanceName,
                         ::testing::Values(NameCase{"given", "MAIN:1:POT:U", "MAIN:1:POT:I", "Z", "Z"},
                                           NameCase{"derived", "MAIN:1:POT:U", "MAIN:1:POT:I", "",
                                                    "MAIN.1.POT.U/MAIN.1.POT.I"},
                                           NameCase{"both_empty", "", "", "", ""},
                                           NameCase{"empty_numerator", "", "XBC:1:EXT2:I", "", "/XBC.1.EXT2.I"},
                                           NameCase{"empty_denominator", "TBX8:1:CH3", "", "", "TBX8.1.CH3/"}),
                         caseName);

struct ImpedanceCase {
    const char* name;
    const char* text;
    ImpedanceDataHeader expected;
    // An engaged value selects the throwing branch of the test, in which expected plays no part.
    std::optional<boost::json::error> raises;
};

class ImpedanceDataHeaderReader : public ::testing::TestWithParam<ImpedanceCase> {};

TEST_P(ImpedanceDataHeaderReader, FallsBackToEmptyPathsAndDerivesMissingNames) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<ImpedanceDataHeader>(c.text, *c.raises);
    } else {
        EXPECT_EQ(JsonExpect::read<ImpedanceDataHeader>(c.text), c.expected);
    }
}

// Builds expected values through the same constructor that the name tests cover. Passing "" as
// name therefore expects the derived name, not an empty one, unless both paths are empty too.
ImpedanceDataHeader impedance(const char* n, const char* d, std::vector<ColumnHeader> columns, const char* name) {
    return ImpedanceDataHeader(n, d, std::move(columns), name);
}

// The two paths stand or fall together: with numerator "a" and denominator 1, the valid "a" is
// dropped as well and the default header results. A paths member that is not an object likewise
// leaves both empty, yet a given name survives. A name of the wrong type counts as not given, so 3
// is replaced by the derived "a/b". Only the number among the units is an error instead of a
// fallback.
INSTANTIATE_TEST_SUITE_P(
    Defects, ImpedanceDataHeaderReader,
    ::testing::Values(
        ImpedanceCase{"not_an_object", R"("Z")", {}, {}},
        ImpedanceCase{"name_derived",
                      R"({"paths":{"numerator":"MAIN:1:POT:U","denominator":"MAIN:1:POT:I"},)"
                      R"("dimensions":["Z","phase"],"units":["Ohm","deg"]})",
                      impedance("MAIN:1:POT:U", "MAIN:1:POT:I", {{"Z", "Ohm"}, {"phase", "deg"}}, ""),
                      {}},
        ImpedanceCase{"name_given",
                      R"({"paths":{"numerator":"a","denominator":"b"},"impedance_name":"Zcell"})",
                      impedance("a", "b", {}, "Zcell"),
                      {}},
        ImpedanceCase{"paths_an_array", R"({"paths":["a","b"],"impedance_name":"Z"})", impedance("", "", {}, "Z"), {}},
        ImpedanceCase{"denominator_a_number", R"({"paths":{"numerator":"a","denominator":1}})", {}, {}},
        ImpedanceCase{"name_a_number",
                      R"({"paths":{"numerator":"a","denominator":"b"},"impedance_name":3})",
                      impedance("a", "b", {}, "a/b"),
                      {}},
        ImpedanceCase{"urns_are_read_when_present",
                      R"({"dimensions":["Z"],"units":["Ohm"],"urns":["u"]})",
                      impedance("", "", {{"Z", "Ohm", "u"}}, ""),
                      {}},
        ImpedanceCase{"number_among_units", R"({"dimensions":["Z"],"units":[1]})", {}, NOT_STRING}),
    caseName);

TEST(ImpedanceDataHeaderJson, WritesPathsNameAndColumnsWithoutUrns) {
    // The column carries an urn so that its absence from the text below proves something. The
    // empty name is derived at construction, which is why the output holds the dotted form.
    const auto h = impedance("MAIN:1:POT:U", "MAIN:1:POT:I", {{"Z", "Ohm", "urn"}}, "");
    EXPECT_EQ(JsonExpect::write(h),
              R"({"paths":{"numerator":"MAIN:1:POT:U","denominator":"MAIN:1:POT:I"},)"
              R"("impedance_name":"MAIN.1.POT.U/MAIN.1.POT.I","dimensions":["Z"],"units":["Ohm"]})");
}

// ---- PathDataHeader ------------------------------------------------------------------------------

struct PathCase {
    const char* name;
    const char* text;
    PathDataHeader expected;
    std::optional<boost::json::error> raises;
};

class PathDataHeaderReader : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathDataHeaderReader, FallsBackPerMember) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<PathDataHeader>(c.text, *c.raises);
    } else {
        EXPECT_EQ(JsonExpect::read<PathDataHeader>(c.text), c.expected);
    }
}

// A missing name in an object reads as "unnamed", while a value that is not an object gives an
// empty name. A polynomial that is not an array falls back to the default one and the other
// members are kept, but an array with a text element, as in [1,"x"], throws. The integer 1 in
// [1,2.5] is accepted and becomes the coefficient 1.0.
INSTANTIATE_TEST_SUITE_P(
    Defects, PathDataHeaderReader,
    ::testing::Values(
        PathCase{"not_an_object", "7", PathDataHeader{"", "", {}, {}}, {}},
        PathCase{"name_missing", R"({"uri":"MAIN:1:POT:U"})", PathDataHeader{"MAIN:1:POT:U", "unnamed", {}, {}}, {}},
        PathCase{"full",
                 R"({"name":"voltage","dimensions":["U"],"polynomial":[1,2.5],"units":["V"],"uri":"MAIN:1:POT:U"})",
                 PathDataHeader{"MAIN:1:POT:U", "voltage", {{"U", "V"}}, UserPolynomial({1.0, 2.5})},
                 {}},
        PathCase{"polynomial_not_an_array", R"({"name":"v","polynomial":"x"})", PathDataHeader{"", "v", {}, {}}, {}},
        PathCase{"polynomial_with_text", R"({"name":"v","polynomial":[1,"x"]})", {}, NOT_NUMBER},
        PathCase{"number_among_dimensions", R"({"dimensions":[0],"units":["V"]})", {}, NOT_STRING}),
    caseName);

TEST(PathDataHeaderJson, WritesMembersInOrderWithoutUrns) {
    // Whole coefficients are still written as doubles, so 0.0 and 2.0 appear as 0E0 and 2E0 in the
    // expected text.
    const PathDataHeader p{"MAIN:1:POT:U", "voltage", {{"U", "V", "urn"}}, UserPolynomial({0.0, 2.0})};
    EXPECT_EQ(JsonExpect::write(p),
              R"({"name":"voltage","dimensions":["U"],"polynomial":[0E0,2E0],"units":["V"],"uri":"MAIN:1:POT:U"})");
}

// ---- PotentiostatDataHeader -----------------------------------------------------------------------

struct PotentiostatCase {
    const char* name;
    const char* text;
    // This table has no error column, because none of its rows makes the reader throw.
    PotentiostatDataHeader expected;
};

class PotentiostatDataHeaderReader : public ::testing::TestWithParam<PotentiostatCase> {};

TEST_P(PotentiostatDataHeaderReader, TakesPolynomialThenPotentiostaticPolynomial) {
    const auto& c = GetParam();
    EXPECT_EQ(JsonExpect::read<PotentiostatDataHeader>(c.text), c.expected);
}

// The presence of the polynomial key decides, not its type. With [1] and [2] both given, [1] is
// taken; without polynomial, the potentiostatic [2,3] is used. A null polynomial still counts as
// present, so the valid [5] beside it is ignored and the result is {0, 1}, the same as when
// neither key exists.
INSTANTIATE_TEST_SUITE_P(
    Defects, PotentiostatDataHeaderReader,
    ::testing::Values(PotentiostatCase{"not_an_object", "[]", PotentiostatDataHeader{}},
                      PotentiostatCase{"both_polynomials",
                                       R"({"uri":"p","polynomial":[1],"potentiostatic_polynomial":[2]})",
                                       PotentiostatDataHeader{"p", {}, UserPolynomial({1.0})}},
                      PotentiostatCase{"only_potentiostatic", R"({"uri":"p","potentiostatic_polynomial":[2,3]})",
                                       PotentiostatDataHeader{"p", {}, UserPolynomial({2.0, 3.0})}},
                      PotentiostatCase{"neither", R"({"uri":"p","dimensions":["I"],"units":["A"]})",
                                       PotentiostatDataHeader{"p", {{"I", "A"}}, UserPolynomial({0.0, 1.0})}},
                      PotentiostatCase{"polynomial_null_is_present",
                                       R"({"polynomial":null,"potentiostatic_polynomial":[5]})",
                                       PotentiostatDataHeader{"", {}, UserPolynomial({0.0, 1.0})}}),
    caseName);

TEST(PotentiostatDataHeaderJson, WritesMembersInOrderWithoutUrns) {
    // The text below has no name member, unlike that of a path header, and the column's urn is
    // again dropped.
    const PotentiostatDataHeader p{"MAIN:1:POT", {{"I", "A", "urn"}}, UserPolynomial({0.0, 1.0})};
    EXPECT_EQ(JsonExpect::write(p), R"({"dimensions":["I"],"polynomial":[0E0,1E0],"units":["A"],"uri":"MAIN:1:POT"})");
}

// ---- LiveDataHeaderEis -----------------------------------------------------------------------------

LiveDataHeaderEis sampleHeader() {
    LiveDataHeaderEis h;
    // Both names differ from the constants the writer emits, so the round trip below can show that
    // they are replaced.
    h.measurement_type = "something else";
    h.measurement_type_short = "X";
    h.columns = {{"f", "Hz", "meta-urn"}, {"t", "s"}};
    // The first column has an urn and the second has none, and the empty name leaves the
    // constructor to derive it from the two paths.
    h.impedances = {impedance("MAIN:1:POT:U", "MAIN:1:POT:I", {{"Z", "Ohm", "urn"}, {"phase", "deg"}}, "")};
    h.paths = {PathDataHeader{"MAIN:1:POT:U", "voltage", {{"U", "V"}}, UserPolynomial({0.0, 1.0})},
               PathDataHeader{"MAIN:1:POT:I", "current", {{"I", "A"}}, UserPolynomial({0.5, 2.0})}};
    h.async_paths = {PathDataHeader{"TBX8:1:CH1", "temperature", {{"T", "K"}}, UserPolynomial({0.0, 1.0})}};
    h.potentiostats = {PotentiostatDataHeader{"MAIN:1:POT", {{"U", "V"}}, UserPolynomial({0.0, 1.0})}};
    return h;
}

TEST(LiveDataHeaderEisJson, WritesConstantNamesAndMembersInOrder) {
    LiveDataHeaderEis h;
    // This stored name must not reach the output. The writer emits the fixed spectroscopy names
    // whatever the object holds, and the header's own columns go under meta with no urns array.
    h.measurement_type = "Cyclic Voltammetry";
    h.columns = {{"f", "Hz", "urn"}};
    EXPECT_EQ(JsonExpect::write(h),
              R"({"measurement_type":"Electrochemical Impedance Spectroscopy","measurement_type_short":"EIS",)"
              R"("impedances":[],"paths":[],"async_paths":[],"potentiostats":[],)"
              R"("meta":{"dimensions":["f"],"units":["Hz"]}})");
}

TEST(LiveDataHeaderEisJson, RoundTripLosesOnlyUrnsAndTheNames) {
    const auto h = sampleHeader();
    const auto back = boost::json::value_to<LiveDataHeaderEis>(boost::json::value_from(h));

    // Starts from a full copy and applies just the changes that writing causes, so a loss in any
    // other compared member makes the comparison fail.
    auto expected = h;
    expected.measurement_type = LiveDataHeaderEis::MEASUREMENT_TYPE;
    expected.measurement_type_short = LiveDataHeaderEis::MEASUREMENT_TYPE_SHORT;
    // Urns are cleared here and in the impedances because sampleHeader sets them only there.
    // Giving an urn to a column of a path or potentiostat in the sample would need the same
    // treatment here.
    for (auto& c : expected.columns) c.urn.clear();
    for (auto& i : expected.impedances)
        for (auto& c : i.columns) c.urn.clear();
    EXPECT_EQ(back, expected);
    // Pins the literal text as well, since the comparison above would also hold if both sides
    // carried the same wrong name.
    EXPECT_EQ(back.impedances.at(0).impedance_name, "MAIN.1.POT.U/MAIN.1.POT.I");
}

struct EisCase {
    const char* name;
    const char* text;
    // Left empty for structural defects, where the test compares with a default header instead of
    // a value stored in the row.
    std::optional<boost::json::error> raises;
};

class LiveDataHeaderEisReader : public ::testing::TestWithParam<EisCase> {};

// Every case starts from a well-formed header and breaks one thing; cases without an error expect
// the empty header.
TEST_P(LiveDataHeaderEisReader, AnyMissingOrMistypedMemberGivesTheEmptyHeader) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<LiveDataHeaderEis>(c.text, *c.raises);
    } else {
        EXPECT_EQ(JsonExpect::read<LiveDataHeaderEis>(c.text), LiveDataHeaderEis{});
    }
}

// Joins adjacent string literals into one header text, so each argument must itself be a string
// literal holding JSON; a variable would not compile. The two names are fixed and valid, which
// leaves the arguments as the only place for a defect. Rows that lack a member cannot use the
// macro and spell out their text.
#define EIS_HEADER_WITH(impedances, paths, async, pots, meta)                                                 \
    R"({"measurement_type":"Electrochemical Impedance Spectroscopy","measurement_type_short":"EIS",)"         \
    R"("impedances":)" impedances R"(,"paths":)" paths R"(,"async_paths":)" async R"(,"potentiostats":)" pots \
    R"(,"meta":)" meta "}"

// One structural defect discards the whole header, including names that were read correctly: a
// meta array instead of an object is enough. Errors in nested elements are not absorbed in this
// way. In the impedance row the first element {} is acceptable, and the exception comes from the
// number 1 in the second one. The path row fails on true as a coefficient, and the meta row on
// null as a unit.
INSTANTIATE_TEST_SUITE_P(
    Defects, LiveDataHeaderEisReader,
    ::testing::Values(EisCase{"not_an_object", "1", {}},
                      EisCase{"async_paths_missing",
                              R"({"measurement_type":"a","measurement_type_short":"b","impedances":[],"paths":[],)"
                              R"("potentiostats":[],"meta":{}})",
                              {}},
                      EisCase{"meta_an_array", EIS_HEADER_WITH("[]", "[]", "[]", "[]", "[]"), {}},
                      EisCase{"paths_an_object", EIS_HEADER_WITH("[]", "{}", "[]", "[]", "{}"), {}},
                      EisCase{"measurement_type_missing",
                              R"({"measurement_type_short":"b","impedances":[],"paths":[],"async_paths":[],)"
                              R"("potentiostats":[],"meta":{}})",
                              {}},
                      EisCase{"bad_column_in_an_impedance",
                              EIS_HEADER_WITH(R"([{},{"dimensions":[1],"units":["x"]}])", "[]", "[]", "[]", "{}"),
                              NOT_STRING},
                      EisCase{"bad_polynomial_in_a_path",
                              EIS_HEADER_WITH("[]", R"([{"polynomial":[true]}])", "[]", "[]", "{}"), NOT_NUMBER},
                      EisCase{"bad_meta_column",
                              EIS_HEADER_WITH("[]", "[]", "[]", "[]", R"({"dimensions":["f"],"units":[null]})"),
                              NOT_STRING}),
    caseName);

TEST(LiveDataHeaderEisJson, ReaderTakesNamesAsTheyAreAndElementsThatAreNotObjects) {
    // Here the structure is complete, so the odd contents are tolerated: names other than the
    // constants are kept, the unknown member x is ignored and the urn in meta is read.
    const auto h = JsonExpect::read<LiveDataHeaderEis>(
        R"({"measurement_type":"Other","measurement_type_short":"O","impedances":["Z"],"paths":[3],)"
        R"("async_paths":[],"potentiostats":[null],"meta":{"dimensions":["f"],"units":["Hz"],"urns":["u"]},"x":1})");
    EXPECT_EQ(h.measurement_type, "Other");
    EXPECT_EQ(h.measurement_type_short, "O");
    EXPECT_EQ(h.columns, (std::vector<ColumnHeader>{{"f", "Hz", "u"}}));
    // The string "Z" is not skipped but yields a default element, so positions in the list still
    // match those in the JSON array. The size is asserted first because indexing an empty vector
    // would be undefined.
    ASSERT_EQ(h.impedances.size(), 1u);
    EXPECT_EQ(h.impedances[0], ImpedanceDataHeader{});
    ASSERT_EQ(h.paths.size(), 1u);
    // The name is empty and not "unnamed", since the element 3 is not an object at all.
    EXPECT_EQ(h.paths[0], (PathDataHeader{"", "", {}, {}}));
    ASSERT_EQ(h.potentiostats.size(), 1u);
    EXPECT_EQ(h.potentiostats[0], PotentiostatDataHeader{});
}

}  // namespace
