/*
 * Checks how JSON text turns into live-data rows and wave chunks. The text is parsed with precise
 * numbers and handed to Boost.JSON's value_to, and the tests then look at the getters, at equality
 * with the shared dummy objects, or at the error thrown. The tables draw one line: a missing or
 * mistyped outer part yields the dummy, while a bad entry inside an accepted array throws a
 * system_error. Wave positions follow a rule of their own, where a non-number counts as zero but a
 * number that is no exact unsigned 64-bit value throws.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis_json.hpp"
#include "support/naming/case_name.hpp"

namespace json = boost::json;

namespace {

using Table = std::vector<std::vector<double>>;

// The two raw literals join into one JSON text. It mixes integers, a fraction, negatives, an empty
// array and the largest unsigned 64-bit integer, so that every number kind has to end up as a
// double.
constexpr const char* FULL_ROW =
    R"({"type":"LIVE_DATA_ROW_EIS","impedances":[[1,2.5],[3]],"paths":[[-4]],"paths_waves":[[5,6,7]],)"
    R"("async_paths":[],"potentiostats":[[18446744073709551615]],"meta":[0.5,-1]})";

// The session parses incoming text with precise numbers; so do these tests.
json::value parsePrecise(std::string_view text) {
    json::parse_options options;
    options.numbers = json::number_precision::precise;
    return json::parse(text, {}, options);
}

LiveDataRowEis readRow(std::string_view text) {
    return json::value_to<LiveDataRowEis>(parsePrecise(text));
}
LiveDataWavesEis readWaves(std::string_view text) {
    return json::value_to<LiveDataWavesEis>(parsePrecise(text));
}

TEST(LiveDataRowEisReader, ReadsEveryPartAsDoublesInOrder) {
    const LiveDataRowEis row = readRow(FULL_ROW);
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(row.getImpedances(), (Table{{1.0, 2.5}, {3.0}}));
    EXPECT_EQ(row.getPaths(), (Table{{-4.0}}));
    EXPECT_EQ(row.getPathsWaves(), (Table{{5.0, 6.0, 7.0}}));
    EXPECT_EQ(row.getAsyncPaths(), Table{});
    // A double cannot hold 2^64 - 1, so the value read and the literal here both round to 2^64 and
    // compare equal.
    EXPECT_EQ(row.getPotentiostats(), (Table{{18446744073709551615.0}}));
    EXPECT_EQ(row.getMeta(), (std::vector<double>{0.5, -1.0}));
}

// Structurally incomplete rows are not errors: they read as the empty row.
struct EmptyRowCase {
    const char* name;
    const char* text;
};

class LiveDataRowEisIncomplete : public ::testing::TestWithParam<EmptyRowCase> {};

TEST_P(LiveDataRowEisIncomplete, ReadsAsTheEmptyRow) {
    EXPECT_EQ(readRow(GetParam().text), DUMMY_ROW);
}

// Apart from the first two, each case spoils a single part and leaves the others as valid empty
// arrays, so the result can be traced to that part.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveDataRowEisIncomplete,
    ::testing::Values(
        EmptyRowCase{"NotAnObject", "[1,2]"}, EmptyRowCase{"Null", "null"},
        EmptyRowCase{"NoMeta", R"({"impedances":[],"paths":[],"paths_waves":[],"async_paths":[],"potentiostats":[]})"},
        EmptyRowCase{"PathsAsObject",
                     R"({"impedances":[],"paths":{},"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":[]})"},
        EmptyRowCase{"MetaAsNumber",
                     R"({"impedances":[],"paths":[],"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":1})"}),
    ByRowName{});

// Shared by the row and the wave defect suites; expected is the Boost.JSON error that the thrown
// code must equal.
struct DefectCase {
    const char* name;
    const char* text;
    json::error expected;
};

class LiveDataRowEisDefect : public ::testing::TestWithParam<DefectCase> {};

TEST_P(LiveDataRowEisDefect, RaisesTheConversionError) {
    try {
        (void)readRow(GetParam().text);
        // FAIL records the failure and returns from the test body. Without it, a reader that
        // accepted the bad text would pass unnoticed.
        FAIL() << "no error raised";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), json::make_error_code(GetParam().expected));
    }
}

// Here the outer arrays are all present, so the reader gets as far as the entries. For example,
// "impedances":[1,2] is an array, but its entry 1 is not, which gives not_array rather than the
// empty row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveDataRowEisDefect,
    ::testing::Values(
        DefectCase{"ImpedanceEntriesNotArrays",
                   R"({"impedances":[1,2],"paths":[],"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":[]})",
                   json::error::not_array},
        DefectCase{"MetaEntryString",
                   R"({"impedances":[],"paths":[],"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":["x"]})",
                   json::error::not_number},
        DefectCase{
            "NullInsidePath",
            R"({"impedances":[],"paths":[[null]],"paths_waves":[],"async_paths":[],"potentiostats":[],"meta":[]})",
            json::error::not_number}),
    ByRowName{});

TEST(LiveDataWavesEisReader, ReadsWavesAndPosition) {
    const auto waves = readWaves(R"({"paths_waves":[[1,2],[3.5]],"offset":256,"full_wave_size":1024})");
    EXPECT_EQ(waves.getWaves(), (Table{{1.0, 2.0}, {3.5}}));
    EXPECT_EQ(waves.getOffset(), 256u);
    EXPECT_EQ(waves.getFullWaveSize(), 1024u);
}

struct PositionCase {
    const char* name;
    const char* offset;  // JSON text of "offset", or null to leave it out
    std::uint64_t expected;
};

class LiveDataWavesEisPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(LiveDataWavesEisPosition, ReadsTheOffset) {
    // The wave array has to be there: without it the reader returns the empty chunk, and the
    // offset under test would be lost.
    std::string text = R"({"paths_waves":[[1]])";
    // The offset is pasted in as raw JSON, so a string case must bring its own quotes. "3.0"
    // builds {"paths_waves":[[1]],"offset":3.0}.
    if (GetParam().offset != nullptr) text += std::string(R"(,"offset":)") + GetParam().offset;
    text += "}";
    const auto waves = readWaves(text);
    EXPECT_EQ(waves.getOffset(), GetParam().expected);
    EXPECT_EQ(waves.getFullWaveSize(), 0u);  // never given here
}

// The last case is 2^64 - 2048, the largest double below 2^64. Its exponent makes it parse as a
// double, yet it still converts exactly to an unsigned integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveDataWavesEisPosition,
    ::testing::Values(PositionCase{"Absent", nullptr, 0}, PositionCase{"WholeDouble", "3.0", 3},
                      PositionCase{"StringIsZero", R"("12")", 0}, PositionCase{"NullIsZero", "null", 0},
                      PositionCase{"LargestUnsigned", "18446744073709551615", 18446744073709551615u},
                      PositionCase{"LargestExactDouble", "1.8446744073709549568e19", 18446744073709549568u}),
    ByRowName{});

class LiveDataWavesEisDefect : public ::testing::TestWithParam<DefectCase> {};

TEST_P(LiveDataWavesEisDefect, RaisesTheConversionError) {
    try {
        (void)readWaves(GetParam().text);
        FAIL() << "no error raised";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), json::make_error_code(GetParam().expected));
    }
}

// 18446744073709551616 is one more than an unsigned 64-bit integer can hold, so it parses as a
// double and is refused instead of wrapping to 0. The fraction and the negative number fail with
// the same not_exact.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveDataWavesEisDefect,
    ::testing::Values(DefectCase{"Fraction", R"({"paths_waves":[],"offset":3.5})", json::error::not_exact},
                      DefectCase{"Negative", R"({"paths_waves":[],"offset":-1})", json::error::not_exact},
                      DefectCase{"TwoToThe64", R"({"paths_waves":[],"full_wave_size":18446744073709551616})",
                                 json::error::not_exact},
                      DefectCase{"SampleNotNumber", R"({"paths_waves":[[true]]})", json::error::not_number},
                      DefectCase{"WaveNotArray", R"({"paths_waves":[1]})", json::error::not_array}),
    ByRowName{});

// Valid positions do not rescue a chunk without a wave array: offset 5 and size 9 still give a
// chunk equal to the dummy.
TEST(LiveDataWavesEisReader, WithoutWavesReadsAsTheEmptyChunk) {
    EXPECT_EQ(readWaves(R"({"offset":5,"full_wave_size":9})"), DUMMY_WAVES);
    EXPECT_EQ(readWaves(R"({"paths_waves":{},"offset":5})"), DUMMY_WAVES);
    EXPECT_EQ(readWaves("[]"), DUMMY_WAVES);
}

// Other tests compare results with these dummies, so their emptiness is pinned here; otherwise
// those comparisons would not show that a result is empty.
TEST(LiveDataDummies, AreEmpty) {
    EXPECT_TRUE(DUMMY_ROW.getImpedances().empty());
    EXPECT_TRUE(DUMMY_ROW.getMeta().empty());
    EXPECT_TRUE(DUMMY_WAVES.getWaves().empty());
    EXPECT_EQ(DUMMY_WAVES.getOffset(), 0u);
    EXPECT_EQ(DUMMY_WAVES.getFullWaveSize(), 0u);
}

}  // namespace
