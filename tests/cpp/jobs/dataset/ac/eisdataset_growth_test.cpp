/*
 * Checks the two ways an EisDataset grows: one live row at a time through appendDataRow, and by a
 * whole other dataset through append. The tests fill a Parts with a header and tables, turn it
 * into a dataset with build, append to it and compare tables, wave indexes and the addresses
 * behind the views. Header and tables in Parts have to be changed together unless a refusal is
 * wanted, because append rejects a dataset whose tables do not match its header. Rows refer to
 * their waves by an index in the wave_id column, so many expectations concern how these indexes
 * are assigned or shifted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis.hpp"
#include "support/naming/case_name.hpp"

namespace {

using namespace EisFixtures;
using WaveMap = std::map<std::int64_t, std::int64_t>;

// Compared with the whole captured stderr, so the trailing newline counts. Either dataset can
// cause it, for example by a meta column that is one value short or by one path holding an
// additional wave.
constexpr const char* SHAPE_MESSAGE = "cannot append: the data does not have the shape its header describes\n";
// Expected when the other dataset fits its own header but lacks a meta or impedance column that
// the receiver has.
constexpr const char* HEADER_MESSAGE = "header mismatch\n";

// ---- rows ------------------------------------------------------------------------------------------

// Header frequency and wave_id, one sync path "voltage" with a dc column; tables empty.
EisDataset rowReceiver(bool withWaveId = true) {
    Parts parts;
    parts.header.columns = withWaveId ? columns({"frequency", "wave_id"}) : columns({"frequency"});
    parts.header.paths = {path("U", "voltage")};
    parts.paths = {{{}}};
    parts.paths_waves = {{}};
    // One empty column per header column keeps the tables in step with the header, with or without
    // wave_id.
    parts.meta.resize(parts.header.columns.size());
    return parts.build();
}

// The last argument lists the meta values in header order, so this row suits only a receiver that
// has the wave_id column. The dc value is twice the frequency.
LiveDataRowEis row(double frequency, double waveKey, std::vector<double> wave) {
    return LiveDataRowEis({}, {{frequency * 2}}, {std::move(wave)}, {}, {}, {frequency, waveKey});
}

// The first wave of a key wins: the second row brings {3, 4} under key 7, but that wave is dropped
// and the row reads {1, 2}. The wave_id column ends up with the indexes 0, 0, 1 instead of the
// keys 7, 7, 9, and the map leads from key to index.
TEST(EisDatasetGrowthTest, RowsSharingAWaveKeyStoreTheWaveOnce) {
    EisDataset dataset = rowReceiver();
    dataset.appendDataRow(row(1, 7, {1, 2}));
    dataset.appendDataRow(row(2, 7, {3, 4}));
    dataset.appendDataRow(row(3, 9, {5}));
    EXPECT_EQ(dataset.getRowCount(), 3u);
    EXPECT_EQ(dataset.getPathWaves(0), (EisDataset::TrackWave{{1, 2}, {5}}));
    EXPECT_EQ(dataset.getMetaColumn(1), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(dataset.getWaveIndexByKey(), (WaveMap{{7, 0}, {9, 1}}));
    EXPECT_EQ(dataset.getWaveForRow(0, 1), (std::vector<double>{1, 2}));
}

struct RowKeyCase {
    const char* name;
    std::vector<std::pair<double, std::vector<double>>> rows;  // wave key, wave
    // One value per row; -1 marks a row without a wave.
    std::vector<double> expectedIds;
    WaveMap expectedMap;
    // Waves stored for the single path, fewer than the rows when rows share a wave or have none.
    std::size_t expectedWaves;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type. Failure messages then show the case name instead of the bytes of the struct.
void PrintTo(const RowKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class RowWaveKeys : public testing::TestWithParam<RowKeyCase> {};

TEST_P(RowWaveKeys, GiveWaveIndexesInFirstSeenOrder) {
    EisDataset dataset = rowReceiver();
    double f = 1;
    for (const auto& [key, wave] : GetParam().rows) dataset.appendDataRow(row(f++, key, wave));
    EXPECT_EQ(dataset.getMetaColumn(1), GetParam().expectedIds);
    EXPECT_EQ(dataset.getWaveIndexByKey(), GetParam().expectedMap);
    EXPECT_EQ(dataset.getPathWaves(0).size(), GetParam().expectedWaves);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A negative, NaN or infinite key gives the row -1, and its wave is not stored. Rounding comes
// before the lookup: 2.5 becomes 3, so the next row with key 3 finds index 0 and its wave {2} is
// dropped. A key that arrives with an empty wave stays unrecorded, so the second row with key 5
// still gets index 0.
INSTANTIATE_TEST_SUITE_P(
    EisDatasetGrowth, RowWaveKeys,
    testing::Values(RowKeyCase{"KeyWithoutWavesIsNotRecorded", {{5, {}}, {5, {1}}}, {-1, 0}, {{5, 0}}, 1},
                    RowKeyCase{"NegativeKeyHasNoWave", {{-3, {1}}, {4, {2}}}, {-1, 0}, {{4, 0}}, 1},
                    RowKeyCase{"HalfRoundsAwayFromZero", {{2.5, {1}}, {3, {2}}}, {0, 0}, {{3, 0}}, 1},
                    RowKeyCase{"NaNKeyHasNoWave", {{NaN, {1}}, {1, {2}}}, {-1, 0}, {{1, 0}}, 1},
                    RowKeyCase{"InfiniteKeyHasNoWave", {{std::numeric_limits<double>::infinity(), {1}}}, {-1}, {}, 0}),
    ByRowName{});

// With no key to share, each stored wave is entered in the map under its own index. The second row
// has an empty wave and uses up no index, so the third row gets 1 and the fourth gets 2.
TEST(EisDatasetGrowthTest, WithoutWaveIdColumnEveryRowWithAWaveGetsANewIndex) {
    EisDataset dataset = rowReceiver(false);
    dataset.appendDataRow(LiveDataRowEis({}, {{1}}, {{1}}, {}, {}, {10}));
    dataset.appendDataRow(LiveDataRowEis({}, {{1}}, {{}}, {}, {}, {20}));
    dataset.appendDataRow(LiveDataRowEis({}, {{1}}, {{2}}, {}, {}, {30}));
    dataset.appendDataRow(LiveDataRowEis({}, {{1}}, {{3}}, {}, {}, {40}));
    EXPECT_EQ(dataset.getWaveIndexByKey(), (WaveMap{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(dataset.getMetaColumn(0), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(dataset.getPathWaves(0), (EisDataset::TrackWave{{1}, {2}, {3}}));
}

TEST(EisDatasetGrowthTest, FirstRowCreatesTheTablesAndLaterRowsReadThroughTheSameViews) {
    Parts parts;
    parts.header.columns = columns({"frequency"});
    parts.header.paths = {path("U", "voltage")};
    EisDataset dataset = parts.build();  // header only: no tables at all
    EXPECT_TRUE(dataset.getPathData("voltage").getDcTrack().empty());

    dataset.appendDataRow(LiveDataRowEis({}, {{1.5}}, {{}}, {}, {}, {10}));
    // Taken after the first row on purpose: the next append has to extend the data behind this
    // pointer without replacing the view object.
    const auto* view = &dataset.getPathData("voltage");
    EXPECT_EQ(view->getDcTrack(), std::vector<double>{1.5});
    // Comparing addresses shows that the view refers to the dataset's wave table and holds no copy
    // of it.
    EXPECT_EQ(&view->waves, &dataset.getPathWaves(0));

    dataset.appendDataRow(LiveDataRowEis({}, {{2.5}}, {{}}, {}, {}, {20}));
    EXPECT_EQ(&dataset.getPathData("voltage"), view);
    EXPECT_EQ(view->getDcTrack(), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(dataset.getRowCount(), 2u);
}

TEST(EisDatasetGrowthTest, NewWaveGoesBehindTheWavesAReaderStored) {
    Parts parts;
    parts.header.columns = columns({"frequency", "wave_id", "wave_size"});
    parts.header.paths = {path("U", "voltage"), path("I", "current")};
    parts.paths = {{{1, 2}}, {{1, 2}}};
    parts.paths_waves = {{{1}, {2}}, {{3}, {4}}};
    parts.meta = {{10, 20}, {0, 1}, {1, 1}};
    EisDataset dataset = parts.build();

    // The row's key 0 equals an index already in the wave_id column, but stored indexes are not
    // keys. The wave is therefore new and gets index 2, behind the two stored ones, instead of
    // being taken for wave 0.
    dataset.appendDataRow(LiveDataRowEis({}, {{3}, {3}}, {{5}, {6}}, {}, {}, {30, 0, 1}));
    EXPECT_EQ(dataset.getMetaColumn(1), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(dataset.getWaveForRow(0, 2), std::vector<double>{5});
    EXPECT_EQ(dataset.getWaveForRow(1, 2), std::vector<double>{6});
    EXPECT_EQ(dataset.getWaveForRow(0, 0), std::vector<double>{1});
    EXPECT_TRUE(dataset.hasConsistentShape());
}

// One index serves all paths of a row, so the wave lists must stay equally long. The first row has
// a wave for voltage only; without the empty filler for current, {9} would land at index 0 and row
// 1 would miss it at index 1.
TEST(EisDatasetGrowthTest, PathsTheRowCarriesNoWaveForGetAnEmptyWave) {
    Parts parts;
    parts.header.columns = columns({"frequency", "wave_id"});
    parts.header.paths = {path("U", "voltage"), path("I", "current")};
    parts.paths = {{{}}, {{}}};
    parts.paths_waves = {{}, {}};
    parts.meta = {{}, {}};
    EisDataset dataset = parts.build();

    dataset.appendDataRow(LiveDataRowEis({}, {{1}, {1}}, {{7}}, {}, {}, {10, 4}));
    dataset.appendDataRow(LiveDataRowEis({}, {{2}, {2}}, {{8}, {9}}, {}, {}, {20, 5}));
    EXPECT_EQ(dataset.getPathWaves(0), (EisDataset::TrackWave{{7}, {8}}));
    EXPECT_EQ(dataset.getPathWaves(1), (EisDataset::TrackWave{{}, {9}}));
    EXPECT_EQ(dataset.getWaveForRow(1, 1), std::vector<double>{9});
}

// ---- datasets ---------------------------------------------------------------------------------------

struct AppendCase {
    const char* name;
    // Changes the parts before they are built. The receiver starts with three rows and the other
    // with two, so a column added to the other needs two values.
    std::function<void(Parts& receiver, Parts& other)> bend;
    bool appended;
    // The exact stderr text; an empty one demands that append prints nothing, even when it
    // refuses.
    const char* message;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

class AppendCompatibility : public testing::TestWithParam<AppendCase> {};

// Needs at least two elements. Apply it to a header list and to its table alike, or the values end
// up under the wrong column.
template <class T>
void swapFirstTwo(std::vector<T>& list) {
    std::swap(list[0], list[1]);
}

TEST_P(AppendCompatibility, TakesTheRowsOnlyWhenBothDatasetsFitTogether) {
    const auto& c = GetParam();
    Parts receiverParts = standardParts(3);
    Parts otherParts = standardParts(2, 1000.0);
    c.bend(receiverParts, otherParts);
    EisDataset receiver = receiverParts.build();
    // A copy from before the append, against which a refused append is checked for leaving the
    // receiver unchanged.
    const EisDataset before(receiver);
    const EisDataset other = otherParts.build();

    // Capturing starts right before append, so the text compared below comes from that call alone.
    testing::internal::CaptureStderr();
    const bool appended = receiver.append(other, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(appended, c.appended);
    if (appended) {
        EXPECT_EQ(receiver.getRowCount(), 5u);
        EXPECT_TRUE(receiver.hasConsistentShape());
        // The receiver's own rows count as the first part, so a single append already gives two
        // entries.
        EXPECT_EQ(receiver.getIncludedDatasets().size(), 2u);
        // Columns are matched by header, not by position.
        EXPECT_EQ(receiver.getImpedancesMetaData(0, 1), (std::vector<double>{10100, 10101, 10102, 11100, 11101}));
        EXPECT_EQ(receiver.getMetaColumn(1), (std::vector<double>{3, 3, 3, 3, 3}));
    } else {
        EXPECT_TRUE(sameTables(receiver, before));
        EXPECT_TRUE(receiver.getIncludedDatasets().empty());
        EXPECT_EQ(receiver.getHeader().measurement_type, before.getHeader().measurement_type);
    }
    // The views always read the receiver's current tables.
    EXPECT_EQ(receiver.getImpedanceData().frequencies.size(), receiver.getRowCount());
    EXPECT_EQ(&receiver.getPathData("voltage").getDcTrack(), &receiver.getPathDcValues(0));
}

// The cases form three groups: accepted, refused silently, and refused with a message. Differing
// names and polynomials do not stand in the way, while a differing uri, unit, denominator or
// impedance count does. An other dataset without rows also yields false, though nothing is wrong
// with it.
INSTANTIATE_TEST_SUITE_P(
    EisDatasetGrowth, AppendCompatibility,
    testing::Values(
        AppendCase{"SameHeader", [](Parts&, Parts&) {}, true, ""},
        AppendCase{"ImpedanceNamedDifferently", [](Parts&, Parts& o) { o.header.impedances[0].impedance_name = "x"; },
                   true, ""},
        AppendCase{"ImpedanceColumnsInAnotherOrder",
                   [](Parts&, Parts& o) {
                       // Header and values move together, so the other dataset stays valid and
                       // only the column positions differ from the receiver's.
                       swapFirstTwo(o.header.impedances[0].columns);
                       swapFirstTwo(o.impedances[0]);
                   },
                   true, ""},
        AppendCase{"PathNamedDifferentlyWithAnotherPolynomial",
                   [](Parts&, Parts& o) {
                       o.header.paths[0].name = "u";
                       o.header.paths[0].polynomial.coefficients = {1, 2};
                   },
                   true, ""},
        AppendCase{"PotentiostatWithAnotherPolynomial",
                   [](Parts&, Parts& o) {
                       o.header.potentiostats[0].polynomial.coefficients = {3, 4};
                   },
                   true, ""},
        AppendCase{"MetaColumnsInAnotherOrder",
                   [](Parts&, Parts& o) {
                       swapFirstTwo(o.header.columns);
                       swapFirstTwo(o.meta);
                   },
                   true, ""},
        AppendCase{"OtherHasAnExtraMetaColumn",
                   [](Parts&, Parts& o) {
                       // A surplus column in the other dataset is accepted, whereas a missing one
                       // is refused further down; the comparison is not symmetric.
                       o.header.columns.push_back(column("temperature"));
                       o.meta.push_back({1, 2});
                   },
                   true, ""},
        AppendCase{"OtherHasNoRows", [](Parts&, Parts& o) { o = standardParts(0); }, false, ""},
        AppendCase{"OtherHasAnotherImpedanceCount",
                   [](Parts&, Parts& o) {
                       o.header.impedances.push_back(impedance("A", "B"));
                       o.impedances.push_back({{1, 2}, {1, 2}});
                   },
                   false, ""},
        AppendCase{"ImpedanceWithAnotherDenominator",
                   [](Parts&, Parts& o) { o.header.impedances[0].denominator = "MAIN:2:I"; }, false, ""},
        AppendCase{"PathWithAnotherUri", [](Parts&, Parts& o) { o.header.paths[1].uri = "MAIN:2:I"; }, false, ""},
        AppendCase{"PathWithAnotherUnit", [](Parts&, Parts& o) { o.header.paths[0].columns[0].unit = "mV"; }, false,
                   ""},
        AppendCase{"AsyncPathWithAnotherUri", [](Parts&, Parts& o) { o.header.async_paths[0].uri = "T2"; }, false, ""},
        AppendCase{"PotentiostatWithAnotherUri", [](Parts&, Parts& o) { o.header.potentiostats[0].uri = "P2"; }, false,
                   ""},
        AppendCase{"ReceiverWithoutTheShapeOfItsHeader", [](Parts& r, Parts&) { r.meta[2].pop_back(); }, false,
                   SHAPE_MESSAGE},
        AppendCase{"OtherWithoutTheShapeOfItsHeader", [](Parts&, Parts& o) { o.paths_waves[0].push_back({1}); }, false,
                   SHAPE_MESSAGE},
        AppendCase{"MetaColumnMissingInOther",
                   [](Parts&, Parts& o) {
                       // Removing the values along with the header entry keeps the shape intact,
                       // so the refusal reports the header and not the shape.
                       o.header.columns.erase(o.header.columns.begin() + 1);
                       o.meta.erase(o.meta.begin() + 1);
                   },
                   false, HEADER_MESSAGE},
        AppendCase{"ImpedanceColumnMissingInOther",
                   [](Parts&, Parts& o) {
                       o.header.impedances[0].columns.pop_back();
                       o.impedances[0].pop_back();
                   },
                   false, HEADER_MESSAGE}),
    ByRowName{});

// A default-constructed receiver has no header to match, so it becomes a copy of the other
// dataset, job info included. Nothing is joined, which is why the offset of 10 has no effect and
// no included parts are listed.
TEST(EisDatasetGrowthTest, EmptyReceiverTakesOverAnIncompatibleDatasetWhole) {
    EisDataset receiver;
    Parts otherParts = standardParts(2, 1000.0);
    const EisDataset other = otherParts.build();
    EXPECT_TRUE(receiver.append(other, 10.0));
    EXPECT_TRUE(sameTables(receiver, other));
    EXPECT_EQ(receiver.getTimes(), other.getTimes());  // no time offset
    EXPECT_EQ(receiver.getJobInfo().job_id, "job-1000");
    EXPECT_TRUE(receiver.getIncludedDatasets().empty());
    EXPECT_EQ(receiver.getFrequencies(), other.getFrequencies());  // cached indexes taken over
    // The views must be bound to the receiver's own tables after the takeover; views copied as
    // they are would still read the other dataset.
    EXPECT_NE(&receiver.getPathData("voltage").getDcTrack(), &other.getPathDcValues(0));
    EXPECT_EQ(&receiver.getPathData("voltage").getDcTrack(), &receiver.getPathDcValues(0));
}

// The other's times 0 and 1 are moved by the last time plus the offset: 2 + 10 + 0 = 12 and 2 + 10
// + 1 = 13.
TEST(EisDatasetGrowthTest, OtherRowsContinueAfterTheLastTimeByTheOffset) {
    EisDataset receiver = standardParts(3).build();
    ASSERT_TRUE(receiver.append(standardParts(2).build(), 10.0));
    EXPECT_EQ(receiver.getTimes(), (std::vector<double>{0, 1, 2, 12, 13}));
}

TEST(EisDatasetGrowthTest, OtherWavesAreNumberedBehindOurs) {
    EisDataset receiver = standardParts(3).build();
    Parts otherParts = standardParts(3, 1000.0);
    // The third row refers to no wave, so the last wave of both paths is removed below to keep
    // their counts equal.
    otherParts.meta[3] = {0, 1, -1};
    otherParts.paths_waves[0].pop_back();
    otherParts.paths_waves[1].pop_back();
    ASSERT_TRUE(receiver.append(otherParts.build(), 0.0));
    // The receiver holds three waves, so the other's 0 and 1 become 3 and 4. The -1 is a marker,
    // not an index, and must not be shifted to 2, which would point at one of the receiver's
    // waves.
    EXPECT_EQ(receiver.getWaveIds(), (std::vector<double>{0, 1, 2, 3, 4, -1}));
    EXPECT_EQ(receiver.getPathWaves(0).size(), 5u);
    EXPECT_EQ(receiver.getWaveForRow(1, 4), (std::vector<double>{61001, 61001.5}));
    // A row without a wave yields the shared empty track itself, hence the comparison of
    // addresses.
    EXPECT_EQ(&receiver.getWaveForRow(0, 5), &EisDataset::EMPTY_TRACK);
}

struct TypeTextCase {
    const char* name;
    const char* otherLong;
    const char* otherShort;
    const char* expectedLong;
    const char* expectedShort;
};

void PrintTo(const TypeTextCase& c, std::ostream* os) {
    *os << c.name;
}

class AppendTypeTexts : public testing::TestWithParam<TypeTextCase> {};

// Differing type texts do not prevent the append. The long and the short text are judged
// separately: a differing long one becomes "EIS Combined" and a differing short one "EIS", while
// the text that agrees is kept.
TEST_P(AppendTypeTexts, DifferingTextsBecomeTheCombinedNames) {
    const auto& c = GetParam();
    EisDataset receiver = standardParts(1).build();
    Parts otherParts = standardParts(1);
    otherParts.header.measurement_type = c.otherLong;
    otherParts.header.measurement_type_short = c.otherShort;
    ASSERT_TRUE(receiver.append(otherParts.build(), 0.0));
    EXPECT_EQ(receiver.getHeader().measurement_type, c.expectedLong);
    EXPECT_EQ(receiver.getHeader().measurement_type_short, c.expectedShort);
}

INSTANTIATE_TEST_SUITE_P(EisDatasetGrowth, AppendTypeTexts,
                         testing::Values(TypeTextCase{"BothEqual", "Electrochemical Impedance Spectroscopy", "EIS",
                                                      "Electrochemical Impedance Spectroscopy", "EIS"},
                                         TypeTextCase{"LongDiffers", "Galvanostatic EIS", "EIS", "EIS Combined", "EIS"},
                                         TypeTextCase{"ShortDiffers", "Electrochemical Impedance Spectroscopy", "GEIS",
                                                      "Electrochemical Impedance Spectroscopy", "EIS"},
                                         TypeTextCase{"BothDiffer", "Galvanostatic EIS", "GEIS", "EIS Combined",
                                                      "EIS"}),
                         ByRowName{});

// Source and target are the same object here, so the row and wave counts have to be those from
// before the tables grow. The last time 2 plus the offset 5 moves the copied times 0, 1, 2 to 7,
// 8, 9, and the copied waves get the indexes 3 to 5.
TEST(EisDatasetGrowthTest, AppendingADatasetToItselfDoublesItsRows) {
    EisDataset dataset = standardParts(3).build();
    const EisDataset before(dataset);
    ASSERT_TRUE(dataset.append(dataset, 5.0));
    EXPECT_EQ(dataset.getRowCount(), 6u);
    EXPECT_EQ(dataset.getTimes(), (std::vector<double>{0, 1, 2, 7, 8, 9}));
    EXPECT_EQ(dataset.getWaveIds(), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(dataset.getPathDcValues(0), (std::vector<double>{20000, 20001, 20002, 20000, 20001, 20002}));
    EXPECT_EQ(dataset.getWaveForRow(0, 4), before.getWaveForRow(0, 1));
    ASSERT_EQ(dataset.getIncludedDatasets().size(), 2u);
    // Three rows, not six: the part records the size the dataset had before it was doubled.
    EXPECT_EQ(dataset.getIncludedDatasets()[1].num_rows, 3u);
    EXPECT_TRUE(dataset.hasConsistentShape());
}

// The first append lists the receiver and the other dataset, the second adds just one more entry,
// which makes three.
TEST(EisDatasetGrowthTest, IncludedDatasetsListThePartsInOrder) {
    EisDataset x = standardParts(2).build();
    ASSERT_TRUE(x.append(standardParts(3, 1000.0).build(), 0.0));
    ASSERT_TRUE(x.append(standardParts(1, 2000.0).build(), 0.0));
    const auto& parts = x.getIncludedDatasets();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].num_rows, 2u);
    EXPECT_EQ(parts[0].jobInfo.job_id, "job-0");
    EXPECT_EQ(parts[1].num_rows, 3u);
    // The first part already reaches time 1, so this 0 is not read from the joined time axis.
    EXPECT_EQ(parts[1].first_time_value, 0.0);
    EXPECT_EQ(parts[2].jobInfo.job_id, "job-2000");
    EXPECT_EQ(parts[2].type, DatasetType::AC);
}

// This receiver has a header but no rows, so there is no last time to continue from and the offset
// of 10 is not applied. With no waves in front, the wave indexes stay 0 and 1 as well.
TEST(EisDatasetGrowthTest, CompatibleReceiverWithoutRowsTakesTheRowsUnshifted) {
    EisDataset receiver = standardParts(0).build();
    ASSERT_TRUE(receiver.append(standardParts(2).build(), 10.0));
    EXPECT_EQ(receiver.getTimes(), (std::vector<double>{0, 1}));
    EXPECT_EQ(receiver.getWaveIds(), (std::vector<double>{0, 1}));
    EXPECT_EQ(receiver.getImpedanceData().frequencies.size(), 2u);
}

}  // namespace
