/*
 * Pins down how a column-oriented dataset behaves in memory: lookups by header, name or urn,
 * appending rows, splitting two column lists, and merging one dataset into another. Tests build
 * their data as a column list plus one track of values per column, run an operation, and compare
 * the whole result with literal tracks. The merge tests build on the ordering that the
 * column-split tests fix, because columns found just in the other dataset are added in that order.
 * NaN stands for a cell without a value, so merged tracks go through a NaN-aware comparison
 * instead of ==.
 */
#include "jobs/dataset/dc/dcdataset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace {

using Tracks = DcDataset::Tracks;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// All arguments are taken by value and moved on, so callers can pass braced literals. The defaults
// serve tests that look at tracks alone; tests about texts or job information name them
// explicitly.
DcDataset makeDataset(std::vector<ColumnHeader> columns, Tracks tracks, std::string type = "Cyclic Voltammetry",
                      std::string typeShort = "CV", std::string jobId = "") {
    JobInfo info;
    info.job_id = std::move(jobId);
    return DcDataset(LiveDataHeader(std::move(type), std::move(typeShort), std::move(columns)), std::move(tracks),
                     std::move(info));
}

// NaN-aware track comparison: NaN cells must be NaN, the others equal.
void expectTrack(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
    // A fatal assertion leaves just this helper, not the calling test. It has to come first
    // because the loop indexes actual by the expected length.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // NaN compares unequal to itself, so EXPECT_EQ would fail on each padded cell even when
        // the padding is right.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << what << " row " << i;
        } else {
            EXPECT_EQ(actual[i], expected[i]) << what << " row " << i;
        }
    }
}

const ColumnHeader T{"time", "s", "MAIN:1:TIME"};
const ColumnHeader U{"voltage", "V", "MAIN:1:POT"};
const ColumnHeader I{"current", "A", "MAIN:1:POT"};

TEST(DcDataset, DefaultIsEmpty) {
    DcDataset dataset;
    EXPECT_EQ(dataset.getRowCount(), 0u);
    EXPECT_TRUE(dataset.getHeader().columns.empty());
    EXPECT_TRUE(dataset.getDcDimensions().empty());
    EXPECT_TRUE(dataset.getDcTracks().empty());
    // Comparing addresses shows that an unknown name yields the one shared empty track, so the
    // returned reference does not point at a temporary.
    EXPECT_EQ(&dataset.getDcTrack("time"), &DcDataset::EMPTY_TRACK);
    EXPECT_TRUE(dataset.getIncludedDatasets().empty());
    const DatasetInfo info = dataset.getInfo();
    EXPECT_EQ(info.type, DatasetType::DC);
    EXPECT_TRUE(info.job_type.empty());
    EXPECT_TRUE(info.job_type_short.empty());
    EXPECT_EQ(info.num_rows, 0u);
    // Without rows there is no first time, and NaN says so; 0 would look like a real start time.
    EXPECT_TRUE(std::isnan(info.first_time_value));
}

TEST(DcDataset, SummaryTakesHeaderTextsRowsFirstTimeAndJobInfo) {
    // The first time is 2.5 rather than 0, so a summary that merely kept a zero default would
    // fail. It is the first value of the time track, and the two values per track give num_rows 2.
    const DcDataset dataset = makeDataset({T, U}, {{2.5, 3.0}, {1, 2}}, "Ramp", "R", "job-1");
    const DatasetInfo info = dataset.getInfo();
    EXPECT_EQ(info.type, DatasetType::DC);
    EXPECT_EQ(info.job_type, "Ramp");
    EXPECT_EQ(info.job_type_short, "R");
    EXPECT_EQ(info.num_rows, 2u);
    EXPECT_EQ(info.first_time_value, 2.5);
    EXPECT_EQ(info.jobInfo.job_id, "job-1");
}

TEST(DcDataset, LookupsFindTheFirstMatchingColumn) {
    // Same name as U but another unit and urn. A full-header lookup must therefore reach index 3,
    // while a lookup by name stops at index 1.
    const ColumnHeader U2{"voltage", "mV", "AUX:1"};
    const DcDataset dataset = makeDataset({T, U, I, U2}, {{0}, {1}, {2}, {3}});
    EXPECT_EQ(dataset.indexOf(T), 0);
    EXPECT_EQ(dataset.indexOf(U2), 3);
    // Name and unit match U here, yet the differing urn is enough for -1: a header matches on all
    // three texts.
    EXPECT_EQ(dataset.indexOf(ColumnHeader{"voltage", "V", "OTHER"}), -1);
    EXPECT_EQ(dataset.indexOfDimension("voltage"), 1);
    // Names are compared with case, and below a mere prefix of a urn ("MAIN:1") does not match
    // either.
    EXPECT_EQ(dataset.indexOfDimension("Voltage"), -1);
    EXPECT_EQ(dataset.indexOfUrn("MAIN:1:POT"), 1);
    EXPECT_EQ(dataset.indexOfUrn("AUX:1"), 3);
    EXPECT_EQ(dataset.indexOfUrn("MAIN:1"), -1);

    // A repeated dimension yields the earlier column's track, in both lookups.
    EXPECT_EQ(dataset.getDcTrack("voltage"), std::vector<double>{1});
    const auto map = dataset.getDcTracks();
    // Four columns with three distinct names give three entries.
    ASSERT_EQ(map.size(), 3u);
    // Equal addresses mean the map leads to the dataset's own tracks rather than to copies.
    EXPECT_EQ(&map.at("voltage"), &dataset.getTracks()[1]);
    EXPECT_EQ(&map.at("time"), &dataset.getTracks()[0]);
    // Unlike the map, the list of names keeps column order and repeats "voltage".
    EXPECT_EQ(dataset.getDcDimensions(), (std::vector<std::string>{"time", "voltage", "current", "voltage"}));
    EXPECT_EQ(&dataset.getDcTrack("nope"), &DcDataset::EMPTY_TRACK);
}

TEST(DcDataset, ConstructorKeepsOneTrackPerColumn) {
    // Track count follows column count in both directions: one track for three columns is filled
    // up with two empty ones, and below a second track for a single column is dropped. Code that
    // indexes tracks by column relies on this.
    const DcDataset fewer = makeDataset({T, U, I}, {{1, 2}});
    ASSERT_EQ(fewer.getTracks().size(), 3u);
    EXPECT_TRUE(fewer.getDcTrack("current").empty());
    const DcDataset more = makeDataset({T}, {{1}, {2}});
    EXPECT_EQ(more.getTracks().size(), 1u);
}

struct RowCase {
    const char* name;
    std::vector<double> row;
    // All tracks after the append, not just the new values; the starting tracks are {0}, {10} and
    // {20}.
    Tracks expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it, a struct that has no stream operator is printed as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class AppendDataRow : public testing::TestWithParam<RowCase> {};

TEST_P(AppendDataRow, AppendsValueIToTrackI) {
    DcDataset dataset = makeDataset({T, U, I}, {{0}, {10}, {20}});
    dataset.appendDataRow(GetParam().row);
    EXPECT_EQ(dataset.getTracks(), GetParam().expected);
    // The row count is the length of track 0. The row {1} therefore raises it to 2 although the
    // other two tracks still hold one value each.
    EXPECT_EQ(dataset.getRowCount(), GetParam().expected[0].size());
}

// Values are handed out until either the row or the columns run out, so 99 finds no track and is
// dropped, while a short row leaves the later tracks as they were, without padding.
INSTANTIATE_TEST_SUITE_P(Rows, AppendDataRow,
                         testing::Values(RowCase{"FullRow", {1, 11, 21}, {{0, 1}, {10, 11}, {20, 21}}},
                                         RowCase{"ExtraValuesDropped", {1, 11, 21, 99}, {{0, 1}, {10, 11}, {20, 21}}},
                                         RowCase{"ShortRowLeavesLaterTracksShorter", {1}, {{0, 1}, {10}, {20}}},
                                         RowCase{"EmptyRowChangesNothing", {}, {{0}, {10}, {20}}}),
                         ByRowName{});

// ---- fillVectors ----

TEST(DcDatasetFillVectors, SplitsSortedMultisets) {
    const ColumnHeader a{"a", "u", "X"};
    const ColumnHeader b{"b", "u", "A"};  // sorts first: urn decides before dimension
    const ColumnHeader c{"c", "u", "X"};
    DcDataset scratch;
    std::vector<ColumnHeader> onlyA, onlyB, common;
    // Sorted, the inputs are b, a, a, c and z, a, c, since urn "" comes before "A" and "A" before
    // "X". Equal headers pair off one to one: a single a on the right uses up one of the two on
    // the left, and the second stays in onlyA.
    scratch.fillVectors({c, a, a, b}, {a, c, ColumnHeader{"z", "u", ""}}, onlyA, onlyB, common);
    EXPECT_EQ(onlyA, (std::vector<ColumnHeader>{b, a}));
    EXPECT_EQ(onlyB, (std::vector<ColumnHeader>{ColumnHeader{"z", "u", ""}}));
    EXPECT_EQ(common, (std::vector<ColumnHeader>{a, c}));
}

TEST(DcDatasetFillVectors, OrdersByUrnThenDimensionThenUnitAsBytes) {
    const ColumnHeader x1{"d", "b", "u"};
    const ColumnHeader x2{"d", "a", "u"};
    const ColumnHeader x3{"c", "z", "u"};
    const ColumnHeader x4{"a", "a", "u2"};
    const ColumnHeader x5{"Z", "a", "u"};  // 'Z' < 'c' bytewise
    DcDataset scratch;
    std::vector<ColumnHeader> onlyA, onlyB, common;
    // With an empty second list everything lands in onlyA, so the result shows the sort order
    // alone. x4 comes last because of urn "u2" although its name is the smallest but one; x2
    // precedes x1 by unit, their names and urns being equal.
    scratch.fillVectors({x1, x2, x3, x4, x5}, {}, onlyA, onlyB, common);
    EXPECT_EQ(onlyA, (std::vector<ColumnHeader>{x5, x3, x2, x1, x4}));
    EXPECT_TRUE(onlyB.empty());
    EXPECT_TRUE(common.empty());
}

// ---- append ----

struct AppendCase {
    const char* name;
    std::vector<ColumnHeader> thisColumns;
    Tracks thisTracks;
    std::vector<ColumnHeader> otherColumns;
    Tracks otherTracks;
    // Added to the receiver's last time, and the sum shifts each of the other's time values. With
    // last time 2 and offset 10, the other's 0 and 0.5 become 12 and 12.5.
    double offset;
    // The receiver's columns keep their places; unmatched columns of the other follow in sorted
    // order.
    std::vector<ColumnHeader> expectedColumns;
    Tracks expectedTracks;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

class DcDatasetAppend : public testing::TestWithParam<AppendCase> {};

TEST_P(DcDatasetAppend, MergesColumnsAndShiftsTime) {
    const AppendCase& c = GetParam();
    // Both sides carry the same type texts, so the merge of those texts plays no part here.
    DcDataset dataset = makeDataset(c.thisColumns, c.thisTracks, "A type", "A", "job-a");
    const DcDataset other = makeDataset(c.otherColumns, c.otherTracks, "A type", "A", "job-b");
    EXPECT_TRUE(dataset.append(other, c.offset));
    EXPECT_EQ(dataset.getHeader().columns, c.expectedColumns);
    // Fatal, because the loop below indexes the dataset's tracks by the expected count.
    ASSERT_EQ(dataset.getTracks().size(), c.expectedTracks.size());
    for (std::size_t i = 0; i < c.expectedTracks.size(); ++i) {
        expectTrack(dataset.getTracks()[i], c.expectedTracks[i], "track " + std::to_string(i));
    }
}

// A1 sorts before B1 by urn. The other dataset lists them as B1, T, A1, so their order in the
// result shows sorting rather than arrival order.
const ColumnHeader A1{"x", "u", "A"};
const ColumnHeader B1{"y", "u", "B"};

INSTANTIATE_TEST_SUITE_P(
    Table, DcDatasetAppend,
    testing::Values(
        // The worked example: columns t, U and t, I; offset 10.
        AppendCase{"TimeVoltagePlusTimeCurrent",
                   {T, U},
                   {{0, 1, 2}, {5, 6, 7}},
                   {T, I},
                   {{0, 0.5}, {8, 9}},
                   10,
                   {T, U, I},
                   {{0, 1, 2, 12, 12.5}, {5, 6, 7, NaN, NaN}, {NaN, NaN, NaN, 8, 9}}},
        AppendCase{
            "SameColumns", {T, U}, {{0, 1}, {5, 6}}, {T, U}, {{0, 1}, {7, 8}}, 0, {T, U}, {{0, 1, 1, 2}, {5, 6, 7, 8}}},
        AppendCase{"ColumnOrderOfOtherDoesNotMatter",
                   {T, U},
                   {{0, 1}, {5, 6}},
                   {U, T},
                   {{7, 8}, {0, 1}},
                   1,
                   {T, U},
                   {{0, 1, 2, 3}, {5, 6, 7, 8}}},
        AppendCase{"OtherWithoutRowsStillAddsItsColumns",
                   {T, U},
                   {{0, 1}, {5, 6}},
                   {T, I},
                   {{}, {}},
                   3,
                   {T, U, I},
                   {{0, 1}, {5, 6}, {NaN, NaN}}},
        AppendCase{
            "TimeMissingInOtherStaysNan", {T, U}, {{0, 1}, {5, 6}}, {U}, {{7}}, 10, {T, U}, {{0, 1, NaN}, {5, 6, 7}}},
        AppendCase{"OnlyInOtherAddedInAscendingOrder",
                   {T},
                   {{0}},
                   {B1, T, A1},
                   {{20}, {0}, {10}},
                   0,
                   {T, A1, B1},
                   {{0, 0}, {NaN, 10}, {NaN, 20}}},
        // A header twice here and once there: the first occurrence takes the other's values, the
        // second is padded; neither column receives both.
        AppendCase{"RepeatedHeaderPairsFirstWithFirst",
                   {T, U, U},
                   {{0}, {1}, {2}},
                   {T, U},
                   {{0}, {3}},
                   0,
                   {T, U, U},
                   {{0, 0}, {1, 3}, {2, NaN}}},
        AppendCase{"RepeatedHeaderPairsOccurrenceByOccurrence",
                   {T, U, U},
                   {{0}, {1}, {2}},
                   {U, T, U},
                   {{3}, {0}, {4}},
                   0,
                   {T, U, U},
                   {{0, 0}, {1, 3}, {2, 4}}},
        AppendCase{"RepeatedHeaderOnlyInOtherAddedOnce",
                   {T, U},
                   {{0}, {1}},
                   {T, U, U},
                   {{0}, {3}, {4}},
                   0,
                   {T, U, U},
                   {{0, 0}, {1, 3}, {NaN, 4}}},
        // A ragged receiver: c is the length of track 0; the tracks keep their own lengths.
        AppendCase{"RaggedReceiverCarriesItsRaggedness",
                   {T, U},
                   {{0, 1}, {5}},
                   {T, U},
                   {{0}, {6}},
                   0,
                   {T, U},
                   {{0, 1, 1}, {5, 6}}}),
    ByRowName{});

TEST(DcDatasetAppendToEmpty, CopiesTheOtherWholeAndIgnoresTheOffset) {
    // The receiver has columns but no rows: it becomes a copy, sections and job information
    // included, and no time shift is applied.
    DcDataset receiver = makeDataset({U}, {{}}, "Other", "O", "job-r");
    DcDataset part1 = makeDataset({T, I}, {{1, 2}, {3, 4}}, "Ramp", "R", "job-1");
    const DcDataset part2 = makeDataset({T, I}, {{0}, {5}}, "Ramp", "R", "job-2");
    // Makes part1 a combined dataset first, so that there are two sections for the copy to carry
    // over.
    part1.append(part2, 0);
    ASSERT_EQ(part1.getIncludedDatasets().size(), 2u);

    // Had the offset of 100 been used, the times would no longer equal those of part1.
    EXPECT_TRUE(receiver.append(part1, 100));
    EXPECT_EQ(receiver.getHeader(), part1.getHeader());
    EXPECT_EQ(receiver.getTracks(), part1.getTracks());
    EXPECT_EQ(receiver.getJobInfo().job_id, "job-1");
    ASSERT_EQ(receiver.getIncludedDatasets().size(), 2u);
    EXPECT_EQ(receiver.getIncludedDatasets()[1].jobInfo.job_id, "job-2");
}

// Having no rows on either side is still a success: header, tracks and job information are taken
// over, but no section is recorded.
TEST(DcDatasetAppendToEmpty, DefaultReceiverTakesOverAnOtherWithoutRows) {
    DcDataset receiver;
    const DcDataset other = makeDataset({T, U}, {{}, {}}, "Ramp", "R", "job-1");
    EXPECT_TRUE(receiver.append(other, 1));
    EXPECT_EQ(receiver.getHeader(), other.getHeader());
    EXPECT_EQ(receiver.getTracks().size(), 2u);
    EXPECT_EQ(receiver.getJobInfo().job_id, "job-1");
    EXPECT_TRUE(receiver.getIncludedDatasets().empty());
}

// Source and target are the same object, so the copy must not clear the target before reading the
// source.
TEST(DcDatasetAppendToEmpty, AppendingItselfChangesNothing) {
    DcDataset dataset = makeDataset({T}, {{}}, "Ramp", "R", "job-1");
    EXPECT_TRUE(dataset.append(dataset, 5));
    EXPECT_EQ(dataset.getTracks(), (Tracks{{}}));
    EXPECT_TRUE(dataset.getIncludedDatasets().empty());
}

TEST(DcDatasetAppend, AppendingItselfDoublesTheRows) {
    DcDataset dataset = makeDataset({T, U}, {{0, 1}, {5, 6}}, "Ramp", "R", "job-1");
    // The source grows while it is being read, so its rows and last time must be fixed beforehand.
    // Last time 1 plus offset 1 gives a shift of 2, which turns 0 and 1 into 2 and 3.
    EXPECT_TRUE(dataset.append(dataset, 1));
    EXPECT_EQ(dataset.getTracks(), (Tracks{{0, 1, 2, 3}, {5, 6, 5, 6}}));
    ASSERT_EQ(dataset.getIncludedDatasets().size(), 2u);
    // Both sections report the two rows they contributed, not the total of four.
    EXPECT_EQ(dataset.getIncludedDatasets()[0].num_rows, 2u);
    EXPECT_EQ(dataset.getIncludedDatasets()[1].num_rows, 2u);
}

struct TypeTextCase {
    const char* name;
    // Texts of the appended dataset; the receiver has "Cyclic Voltammetry" and "CV" in each case.
    const char* otherType;
    const char* otherShort;
    const char* expectedType;
    const char* expectedShort;
};

void PrintTo(const TypeTextCase& c, std::ostream* os) {
    *os << c.name;
}

class DcDatasetAppendTypeTexts : public testing::TestWithParam<TypeTextCase> {};

// The long and the short text are judged separately and with case, so a result can mix them: "DC
// Combined" may stand beside an unchanged "CV".
TEST_P(DcDatasetAppendTypeTexts, DifferingTextsBecomeTheCombinedNames) {
    const TypeTextCase& c = GetParam();
    DcDataset dataset = makeDataset({T}, {{0}}, "Cyclic Voltammetry", "CV");
    dataset.append(makeDataset({T}, {{0}}, c.otherType, c.otherShort), 0);
    EXPECT_EQ(dataset.getHeader().measurement_type, c.expectedType);
    EXPECT_EQ(dataset.getHeader().measurement_type_short, c.expectedShort);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DcDatasetAppendTypeTexts,
    testing::Values(TypeTextCase{"Equal", "Cyclic Voltammetry", "CV", "Cyclic Voltammetry", "CV"},
                    TypeTextCase{"BothDiffer", "Ramp", "R", "DC Combined", "DC"},
                    TypeTextCase{"OnlyLongDiffers", "Cyclic voltammetry", "CV", "DC Combined", "CV"},
                    TypeTextCase{"OnlyShortDiffers", "Cyclic Voltammetry", "cv", "Cyclic Voltammetry", "DC"}),
    ByRowName{});

}  // namespace
