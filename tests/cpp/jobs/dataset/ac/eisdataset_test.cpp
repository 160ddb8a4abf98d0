/*
 * Checks how EisDataset answers questions about its tables once it is built from a header, job
 * information and raw columns. Most tests take a Parts value from the fixtures, change its header
 * or tables and call build(). Accessors look a column up in the header and return a reference into
 * the tables, or a shared empty constant if there is nothing to refer to. Construction can append
 * wave_id and wave_size columns to the meta table, and getWaveForRow uses the wave id to get from
 * a path and a row to a stored wave. Parameterised suites cover those added columns, the rounding
 * of ids and the shape check.
 */
#include "jobs/dataset/ac/eisdataset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "eis_fixtures.hpp"
#include "support/naming/case_name.hpp"

namespace {

using namespace EisFixtures;

std::vector<std::string> metaDimensions(const EisDataset& dataset) {
    std::vector<std::string> result;
    for (const auto& c : dataset.getMetaDataHeader()) result.push_back(c.dimension);
    return result;
}

// Addresses are compared, not contents: any two empty vectors are equal by value, so just the
// address tells the shared constant from some other empty column.
TEST(EisDatasetTest, DefaultConstructedAnswersEveryAccessorWithTheEmptyConstants) {
    const EisDataset dataset;
    EXPECT_EQ(dataset.getRowCount(), 0u);
    EXPECT_EQ(&dataset.getMetaColumn(0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getImpedancesMetaData(0, 0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getPathMetaData(0, 0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getAsyncPathData(0, 0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getPotentiostatsMetaData(0, 0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getPathDcValues(0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getPathWaves(0), &EisDataset::EMPTY_TRACKWAVE);
    EXPECT_EQ(&dataset.getFrequencies(), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getPeriods(), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getTimes(), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getWaveIds(), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getWaveSizes(), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getWaveForRow(0, 0), &EisDataset::EMPTY_TRACK);
    // Without a wave_id column the row number itself is the answer, and it isn't checked against
    // the row count: row 5 of an empty dataset gives 5.
    EXPECT_EQ(dataset.getWaveIdForRow(5), 5);
    EXPECT_TRUE(dataset.getImpedances(0).empty());
    EXPECT_TRUE(dataset.getIncludedDatasets().empty());

    const DatasetInfo info = dataset.getInfo();
    EXPECT_EQ(info.type, DatasetType::AC);
    EXPECT_EQ(info.job_type, "");
    EXPECT_EQ(info.job_type_short, "");
    EXPECT_EQ(info.num_rows, 0u);
    // No time column means NaN, which compares unequal to itself, so an equality check would fail
    // here.
    EXPECT_TRUE(std::isnan(info.first_time_value));
}

// Rows are counted in the meta table alone. The four impedance values can still be read, yet the
// dataset reports zero rows.
TEST(EisDatasetTest, WithoutMetaColumnsTheRowCountIsZeroWhateverTheTablesHold) {
    Parts parts = standardParts(4);
    parts.header.columns.clear();
    parts.meta.clear();
    const EisDataset dataset = parts.build();
    EXPECT_EQ(dataset.getRowCount(), 0u);
    EXPECT_EQ(dataset.getImpedancesMetaData(0, 0).size(), 4u);
}

TEST(EisDatasetTest, SummaryReportsTypeTextsRowsFirstTimeAndJobInformation) {
    Parts parts = standardParts(3);
    parts.header.columns[0] = column("time", "s");  // the time column is now the first one
    // The fixture has another time column at index 2 whose values start at 0, so 7.5 in the
    // summary proves that the first match is used.
    parts.meta[0] = {7.5, 8.5, 9.5};
    parts.jobInfo.job_id = "abcdef";
    const DatasetInfo info = parts.build().getInfo();
    EXPECT_EQ(info.type, DatasetType::AC);
    EXPECT_EQ(info.job_type, "Electrochemical Impedance Spectroscopy");
    EXPECT_EQ(info.job_type_short, "EIS");
    EXPECT_EQ(info.num_rows, 3u);
    EXPECT_EQ(info.first_time_value, 7.5);
    EXPECT_EQ(info.jobInfo.job_id, "abcdef");
}

// The header places time at index 1 while the meta table holds a single column. The index found in
// the header is then out of range for the table, which has to raise an error rather than yield NaN
// as a header without time does.
TEST(EisDatasetTest, SummaryRefusesATimeColumnBeyondTheMetaTable) {
    Parts parts;
    parts.header.columns = {column("frequency"), column("time")};
    parts.meta = {{1.0, 2.0}};
    EXPECT_THROW((void)parts.build().getInfo(), std::out_of_range);
}

// ---- wave columns --------------------------------------------------------------------------------

struct SynthesisCase {
    const char* name;
    std::vector<const char*> metaHeader;
    // Set apart from metaHeader so that a case can make table and header disagree.
    std::size_t metaColumns;  // how many meta columns the table holds (5 rows each)
    Tables pathsWaves;
    std::vector<std::string> expectedDimensions;
    std::vector<double> expectedIds;  // empty: no wave columns added
    std::vector<double> expectedSizes;
};

void PrintTo(const SynthesisCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveColumnSynthesis : public testing::TestWithParam<SynthesisCase> {};

// The test builds five rows per case, with every meta column holding 1 to 5, and compares the
// header dimensions as well as the values, because an added column has to appear in both places.
TEST_P(WaveColumnSynthesis, AddsWaveColumnsOnlyForRowsThatCarryOneWaveEach) {
    const auto& c = GetParam();
    Parts parts;
    parts.header.paths = {path("A", "voltage"), path("B", "current")};
    parts.paths = {{{}}, {{}}};
    for (const char* d : c.metaHeader) parts.header.columns.push_back(column(d));
    parts.meta.assign(c.metaColumns, std::vector<double>{1, 2, 3, 4, 5});
    parts.paths_waves = c.pathsWaves;
    const EisDataset dataset = parts.build();

    EXPECT_EQ(metaDimensions(dataset), c.expectedDimensions);
    // Nothing is added in these cases, so the id of row 3 shows where it comes from: an existing
    // wave_id column holding 1 to 5 gives 4, and without such a column the row number 3 comes
    // back.
    if (c.expectedIds.empty()) {
        EXPECT_EQ(dataset.getWaveIdForRow(3), c.metaHeader.size() > 0 && std::string(c.metaHeader[0]) == "wave_id"
                                                  ? 4  // the column's own value for row 3
                                                  : 3);
    } else {
        EXPECT_EQ(dataset.getWaveIds(), c.expectedIds);
        EXPECT_EQ(dataset.getWaveSizes(), c.expectedSizes);
        const auto& ids = dataset.getMetaColumn(dataset.getMetaDataHeader().size() - 2);
        EXPECT_EQ(ids, c.expectedIds);  // the two new columns are the last two, wave_id first
    }
}

// The lengths 2, 3 and 1 are what turns up as wave_size. The second path stays empty, so the first
// one has to supply the count.
const Tables threeWaves = {{{1, 2}, {3, 4, 5}, {6}}, {}};

// Three waves for five rows give the ids 0, 1, 2 and then -1 with size 0 for the rest. Seven waves
// for five rows give the ids 0 to 4, and the last two waves have no row. If the first path has no
// waves, the next path that has some supplies the sizes. Nothing is added when wave_id or
// wave_size is already there, or when table and header differ in their number of columns, since
// new columns would then no longer line up with their headers.
INSTANTIATE_TEST_SUITE_P(
    EisDataset, WaveColumnSynthesis,
    testing::Values(
        SynthesisCase{"ThreeWavesForFiveRows",
                      {"frequency", "time"},
                      2,
                      threeWaves,
                      {"frequency", "time", "wave_id", "wave_size"},
                      {0, 1, 2, -1, -1},
                      {2, 3, 1, 0, 0}},
        SynthesisCase{"FirstPathWithWavesCounts",
                      {"frequency"},
                      1,
                      {{}, {{9}, {8, 7}}},
                      {"frequency", "wave_id", "wave_size"},
                      {0, 1, -1, -1, -1},
                      {1, 2, 0, 0, 0}},
        SynthesisCase{"MoreWavesThanRows",
                      {"frequency"},
                      1,
                      {{{1}, {2}, {3}, {4}, {5}, {6}, {7}}, {}},
                      {"frequency", "wave_id", "wave_size"},
                      {0, 1, 2, 3, 4},
                      {1, 1, 1, 1, 1}},
        SynthesisCase{"NoWaveLists", {"frequency", "time"}, 2, {}, {"frequency", "time"}, {}, {}},
        SynthesisCase{"OnlyEmptyWaveLists", {"frequency", "time"}, 2, {{}, {}}, {"frequency", "time"}, {}, {}},
        SynthesisCase{"WaveIdAlreadyThere", {"wave_id", "time"}, 2, threeWaves, {"wave_id", "time"}, {}, {}},
        SynthesisCase{"OnlyWaveSizeThere", {"wave_size", "time"}, 2, threeWaves, {"wave_size", "time"}, {}, {}},
        SynthesisCase{"MetaTableWiderThanHeader", {"frequency"}, 2, threeWaves, {"frequency"}, {}, {}},
        SynthesisCase{
            "MetaTableNarrowerThanHeader", {"frequency", "time"}, 1, threeWaves, {"frequency", "time"}, {}, {}}),
    ByRowName{});

// Row 1 leads to wave 1, {3, 4, 5}. Row 3 got the id -1 at construction and path 1 doesn't exist,
// and both give the empty constant instead of an error.
TEST(EisDatasetTest, RowBeyondTheSynthesizedWavesHasNoWave) {
    Parts parts;
    parts.header.columns = columns({"frequency", "time"});
    parts.header.paths = {path("A", "voltage")};
    parts.paths = {{{1, 2, 3, 4, 5}}};
    parts.meta = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}};
    parts.paths_waves = {{{1, 2}, {3, 4, 5}, {6}}};
    const EisDataset dataset = parts.build();
    EXPECT_EQ(dataset.getWaveForRow(0, 1), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(&dataset.getWaveForRow(0, 3), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getWaveForRow(1, 0), &EisDataset::EMPTY_TRACK);
}

// ---- wave of a row -------------------------------------------------------------------------------

struct RoundingCase {
    const char* name;
    double waveId;
    // The rounded id as getWaveIdForRow returns it. It may be negative or lie beyond the stored
    // waves, as the range check happens later, in getWaveForRow.
    std::int64_t expected;
};

void PrintTo(const RoundingCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveIdRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(WaveIdRounding, RoundsHalvesAwayFromZeroAndTreatsNonNumbersAsNoWave) {
    const auto& c = GetParam();
    Parts parts;
    parts.header.columns = columns({"wave_id"});
    parts.header.paths = {path("A", "voltage")};
    parts.paths = {{{1, 1, 1, 1, 1}}};
    parts.meta = {{c.waveId, 0, 0, 0, 0}};
    // Each wave holds its own index as its single value, so the contents tell which wave was
    // picked.
    parts.paths_waves = {{{0.0}, {1.0}, {2.0}, {3.0}, {4.0}}};
    const EisDataset dataset = parts.build();

    EXPECT_EQ(dataset.getWaveIdForRow(0), c.expected);
    const auto& wave = dataset.getWaveForRow(0, 0);
    if (c.expected < 0 || c.expected > 4) {
        EXPECT_EQ(&wave, &EisDataset::EMPTY_TRACK);
    } else {
        EXPECT_EQ(wave, std::vector<double>{static_cast<double>(c.expected)});
    }
}

// Halves move away from zero, so 2.5 becomes 3 and -1.5 becomes -2, whereas -0.4 becomes 0 and
// does address a wave. NaN, the infinities and 1e300 have no std::int64_t value, and converting
// them would be undefined behaviour in C++, so they have to be caught beforehand and mapped to -1.
INSTANTIATE_TEST_SUITE_P(
    EisDataset, WaveIdRounding,
    testing::Values(RoundingCase{"TwoAndAHalfAddressesWaveThree", 2.5, 3},
                    RoundingCase{"MinusZeroPointFourRoundsToZero", -0.4, 0},
                    RoundingCase{"MinusOneHasNoWave", -1.0, -1}, RoundingCase{"OnePointFourNineRoundsDown", 1.49, 1},
                    RoundingCase{"MinusOneAndAHalfRoundsAwayFromZero", -1.5, -2},
                    RoundingCase{"BeyondTheWavesHasNoWave", 7.0, 7},
                    RoundingCase{"NaNHasNoWave", std::numeric_limits<double>::quiet_NaN(), -1},
                    RoundingCase{"InfinityHasNoWave", std::numeric_limits<double>::infinity(), -1},
                    RoundingCase{"MinusInfinityHasNoWave", -std::numeric_limits<double>::infinity(), -1},
                    RoundingCase{"BeyondSixtyFourBitsHasNoWave", 1e300, -1}),
    ByRowName{});

// Rows 0 and 1 both have id 0 and must refer to the same stored vector, not to equal copies. Row 2
// has id 1 and gets the second wave.
TEST(EisDatasetTest, RowsSharingAWaveIdShareTheWave) {
    Parts parts;
    parts.header.columns = columns({"wave_id"});
    parts.header.paths = {path("A", "voltage")};
    parts.paths = {{{1, 1, 1}}};
    parts.meta = {{0, 0, 1}};
    parts.paths_waves = {{{5.0}, {6.0}}};
    const EisDataset dataset = parts.build();
    EXPECT_EQ(&dataset.getWaveForRow(0, 0), &dataset.getWaveForRow(0, 1));
    EXPECT_EQ(dataset.getWaveForRow(0, 2), std::vector<double>{6.0});
}

// ---- calculated impedances -----------------------------------------------------------------------

TEST(EisDatasetTest, ImpedanceListComesFromModulusAndPhaseInRadians) {
    // A modulus of 2 at a phase of pi/2 is 2 * (cos + i * sin) = 0 + 2i. If the phase were taken
    // as degrees, the result would lie close to the real axis.
    Parts parts = standardParts(1);
    parts.impedances[0][0] = {2.0};
    parts.impedances[0][1] = {std::numbers::pi / 2};
    const auto z = parts.build().getImpedances(0);
    ASSERT_EQ(z.size(), 1u);
    // pi/2 has no exact double, so the cosine leaves a rest of about 1e-16. That calls for an
    // absolute tolerance, because a relative comparison with zero would fail.
    EXPECT_NEAR(z[0].real(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(z[0].imag(), 2.0);
}

// The modulus column is called "|impedance|" and its position is looked up in the first impedance.
// As that one names it "modulus", impedance 1 gives an empty list too, although its own header has
// the right column. Index 7 lies beyond the tables and gives an empty list as well.
TEST(EisDatasetTest, ImpedanceListIsEmptyWithoutAModulusColumnInTheFirstImpedance) {
    Parts parts = standardParts(2);
    parts.header.impedances = {impedance("A", "B", "", columns({"modulus", "phase"})),
                               impedance("C", "D", "", columns({"|impedance|", "phase"}))};
    parts.impedances = filledTables(parts.header.impedances, 2, 1.0);
    const EisDataset dataset = parts.build();
    EXPECT_TRUE(dataset.getImpedances(0).empty());
    EXPECT_TRUE(dataset.getImpedances(1).empty());
    EXPECT_TRUE(dataset.getImpedances(7).empty());
}

// ---- shape ---------------------------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    // Changes a complete set of four rows in place before the dataset is built, so each case
    // differs from a consistent one by a single edit.
    std::function<void(Parts&)> bend;
    bool consistent;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class ShapeCheck : public testing::TestWithParam<ShapeCase> {};

// The altered parts are still built without complaint. The constructor accepts tables of the wrong
// shape, and it is up to the caller to ask hasConsistentShape.
TEST_P(ShapeCheck, TellsWhetherTheTablesHaveTheShapeTheHeaderDescribes) {
    Parts parts = standardParts(4);
    GetParam().bend(parts);
    EXPECT_EQ(parts.build().hasConsistentShape(), GetParam().consistent);
}

// Each table and column the header describes must be there, and each column must be as long as the
// row count. Tables beyond the header are accepted if their columns have that length too. Wave
// lists follow a looser rule: they may be shorter than the rows, since rows can share a wave or
// have none, but not longer.
INSTANTIATE_TEST_SUITE_P(
    EisDataset, ShapeCheck,
    testing::Values(ShapeCase{"Complete", [](Parts&) {}, true},
                    ShapeCase{"FewerWavesThanRows", [](Parts& p) { p.paths_waves[0].pop_back(); }, true},
                    ShapeCase{"ExtraTableOfTheRightLength",
                              [](Parts& p) {
                                  // Four values for four rows, in a table the header doesn't
                                  // mention.
                                  p.potentiostats.push_back({{1, 2, 3, 4}});
                              },
                              true},
                    ShapeCase{"MetaColumnMissing", [](Parts& p) { p.meta.pop_back(); }, false},
                    ShapeCase{"ImpedanceTableMissing", [](Parts& p) { p.impedances.clear(); }, false},
                    ShapeCase{"ImpedanceColumnMissing", [](Parts& p) { p.impedances[0].pop_back(); }, false},
                    ShapeCase{"PathTableMissing", [](Parts& p) { p.paths.pop_back(); }, false},
                    ShapeCase{"WaveListMissing", [](Parts& p) { p.paths_waves.pop_back(); }, false},
                    ShapeCase{"AsyncColumnMissing", [](Parts& p) { p.async_paths[0].clear(); }, false},
                    ShapeCase{"PotentiostatTableMissing", [](Parts& p) { p.potentiostats.clear(); }, false},
                    ShapeCase{"MetaColumnOneValueShort", [](Parts& p) { p.meta[1].pop_back(); }, false},
                    ShapeCase{"PathColumnOneValueShort", [](Parts& p) { p.paths[1][0].pop_back(); }, false},
                    ShapeCase{"ExtraTableWithAColumnOfTheWrongLength",
                              [](Parts& p) {
                                  // Three values against four rows: the length is checked even for
                                  // a table without a header.
                                  p.async_paths.push_back({{1, 2, 3}});
                              },
                              false},
                    ShapeCase{"MoreWavesThanRows", [](Parts& p) { p.paths_waves[1].push_back({1.0}); }, false}),
    ByRowName{});

// ---- lookups -------------------------------------------------------------------------------------

TEST(EisDatasetTest, LookupsOnEmptyColumnListsFindNothing) {
    // -1 stands for "not found" in all of these lookups, so callers have to test for it before
    // they use the result as an index.
    EXPECT_EQ(EisDataset::indexOf({}, column("frequency")), -1);
    EXPECT_EQ(EisDataset::indexOfDimension({}, "frequency"), -1);
    const EisDataset dataset;
    EXPECT_EQ(dataset.findIndexOfColumInMeta("frequency"), -1);
    EXPECT_EQ(dataset.findIndexOfColumInImpedance("phase"), -1);
    EXPECT_EQ(dataset.findIndexOfColumInPath("dc"), -1);
    EXPECT_EQ(dataset.findIndexOfColumInPotentiostat("dc"), -1);
}

TEST(EisDatasetTest, ColumnLookupsCompareDimensionUnitAndUrnAndTakeTheFirstMatch) {
    // Two equal entries at 1 and 2 show that the first match wins. indexOf compares the whole key,
    // so an extra "X" leads to -1, while indexOfDimension looks at "dc" alone and stops at 0
    // despite the unit V.
    const std::vector<ColumnHeader> list = {column("dc", "V"), column("dc", "A"), column("dc", "A")};
    EXPECT_EQ(EisDataset::indexOf(list, column("dc", "A")), 1);
    EXPECT_EQ(EisDataset::indexOf(list, column("dc", "A", "X")), -1);
    // Takes the sought column first and the list second, the reverse of indexOf.
    EXPECT_EQ(EisDataset::indexOfColumnHeaderInHeaderVector(column("dc", "V"), list), 0);
    EXPECT_EQ(EisDataset::indexOfDimension(list, "dc"), 0);
}

TEST(EisDatasetTest, PathHeaderLookupIgnoresNameAndPolynomialButNotColumns) {
    const std::vector<PathDataHeader> list = {path("MAIN:1:U", "voltage", {column("dc", "V")})};
    // Differs from the list entry in name and polynomial but agrees in the path key and its
    // columns, which is enough for a match. Below, a unit of mV instead of V or another path key
    // is enough to miss.
    PathDataHeader renamed = path("MAIN:1:U", "other name", {column("dc", "V")});
    renamed.polynomial.coefficients = {1.0, 2.0, 3.0};
    EXPECT_EQ(EisDataset::indexOfDataHeaderWithUriInHeaderVector(renamed, list), 0);
    EXPECT_EQ(
        EisDataset::indexOfDataHeaderWithUriInHeaderVector(path("MAIN:1:U", "voltage", {column("dc", "mV")}), list),
        -1);
    EXPECT_EQ(
        EisDataset::indexOfDataHeaderWithUriInHeaderVector(path("MAIN:2:U", "voltage", {column("dc", "V")}), list), -1);
}

TEST(EisDatasetTest, HeaderLookupsFindImpedancesPathsAndColumnsByTheirKeys) {
    const EisDataset dataset = standardParts(2).build();
    EXPECT_EQ(dataset.indexOfImpedance(impedance("MAIN:1:U", "MAIN:1:I", "another name")), 0);
    EXPECT_EQ(dataset.indexOfImpedance(impedance("MAIN:1:I", "MAIN:1:U")), -1);
    EXPECT_EQ(dataset.indexOfPathDimension("dc"), 0);
    EXPECT_EQ(dataset.indexOfPathDimension("ac"), -1);
    EXPECT_EQ(dataset.indexOfAsyncPathDimension("dc"), 0);
    EXPECT_EQ(dataset.findIndexOfColumInMeta("time"), 2);
    EXPECT_EQ(dataset.findIndexOfColumInImpedance("phase"), 1);
    EXPECT_EQ(dataset.findIndexOfColumInPath("dc"), 0);
    EXPECT_EQ(dataset.findIndexOfColumInPotentiostat("dc"), 0);
}

// The lookup reads the first column of a path to learn its dimension. With an empty column list
// that access is out of range and throws, so -1 is reserved for paths that have columns but none
// that fits.
TEST(EisDatasetTest, PathDimensionLookupRefusesAPathWithoutColumns) {
    Parts parts = standardParts(1);
    parts.header.paths[0].columns.clear();
    parts.header.async_paths[0].columns.clear();
    const EisDataset dataset = parts.build();
    EXPECT_THROW((void)dataset.indexOfPathDimension("dc"), std::out_of_range);
    EXPECT_THROW((void)dataset.indexOfAsyncPathDimension("dc"), std::out_of_range);
}

// The fixture gives each kind of table its own number range, for example 10100 upwards for
// impedance column 1, 21000 for path 1 and 40000 for the potentiostat, with the row added at the
// end. A getter that reads the wrong table or column therefore returns visibly wrong numbers.
TEST(EisDatasetTest, AccessorsReferIntoTheTables) {
    const EisDataset dataset = standardParts(3).build();
    EXPECT_EQ(dataset.getFrequencies(), (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(dataset.getPeriods(), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(dataset.getTimes(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(dataset.getPathDcValues(1), (std::vector<double>{21000, 21001, 21002}));
    EXPECT_EQ(dataset.getAsyncPathData(0, 0), (std::vector<double>{30000, 30001, 30002}));
    EXPECT_EQ(dataset.getPotentiostatsMetaData(0, 0), (std::vector<double>{40000, 40001, 40002}));
    EXPECT_EQ(dataset.getImpedancesMetaData(0, 1), (std::vector<double>{10100, 10101, 10102}));
    // The impedance has two columns, so index 2 is the first one past the end.
    EXPECT_EQ(&dataset.getImpedancesMetaData(0, 2), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(dataset.getPathWaves(0).size(), 3u);
    EXPECT_EQ(dataset.getImpedances().size(), 1u);
}

}  // namespace
