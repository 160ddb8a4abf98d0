/*
 * Checks the views an EisDataset gives over its own tables: impedance, path and potentiostat
 * views, the spectra calculated from them, and their state after a copy, an assignment or a move.
 * The tests fill a Parts value, build a dataset from it and then look a view up by name or uri.
 * Comparing addresses instead of values shows that a view refers to the dataset's own column, or
 * that a failed lookup hands back a shared constant such as INVALID_IMPEDANCE_DATA or EMPTY_TRACK.
 * The tests on copies rest on the same idea, since a view left pointing at the source would have
 * the wrong address.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis.hpp"

namespace {

using namespace EisFixtures;
using Key = EisDataset::ImpedanceKey;

// Paths voltage (U), current (I) and current2 (I2), impedances over them as the test says.
Parts namedParts(std::vector<ImpedanceDataHeader> impedances) {
    Parts parts;
    parts.header.columns = columns({"frequency"});
    parts.meta = {{10, 100}};
    parts.header.paths = {path("U", "voltage"), path("I", "current"), path("I2", "current2")};
    parts.paths = filledTables(parts.header.paths, 2, 0.0);
    // Only the first path has waves, one sample for each of the two rows, so row 1 of voltage is
    // {2.0}. The other two paths have an empty wave list.
    parts.paths_waves = {{{1.0}, {2.0}}, {}, {}};
    // The header takes the impedances before the tables are made, because the next line reads them
    // from the header and the moved-from parameter can no longer be relied on.
    parts.header.impedances = std::move(impedances);
    parts.impedances = filledTables(parts.header.impedances, 2, 500.0);
    return parts;
}

TEST(EisDatasetViewsTest, ImpedanceViewsAreKeyedByPathNamesThroughTheUriTable) {
    // The impedances name their paths by uri ("U", "I"), while the lookup below uses path names.
    // The dataset translates one into the other through the uris of its sync paths.
    const EisDataset dataset = namedParts({impedance("U", "I", "cell1"), impedance("U", "I2", "cell2")}).build();
    const auto& view = dataset.getImpedanceData("voltage", "current");
    EXPECT_EQ(view.numerator, "voltage");
    EXPECT_EQ(view.denominator, "current");
    EXPECT_EQ(view.impedanceName, "cell1");
    EXPECT_EQ(view.getTrack("|impedance|"), dataset.getImpedancesMetaData(0, 0));
    // Equal values would also hold for a copied column. The equal address shows that the view
    // refers to the table itself.
    EXPECT_EQ(&view.getTrack("|impedance|"), &dataset.getImpedancesMetaData(0, 0));
    EXPECT_EQ(&view.frequencies, &dataset.getFrequencies());
    EXPECT_EQ(&view.getTrack("no such track"), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(dataset.getImpedancesDimensions(), (std::vector<Key>{{"voltage", "current"}, {"voltage", "current2"}}));
    EXPECT_EQ(dataset.getImpedancesNames(), (std::vector<std::string>{"cell1", "cell2"}));
    EXPECT_EQ(&dataset.getImpedanceData("voltage", "nothing"), &EisDataset::INVALID_IMPEDANCE_DATA);
}

TEST(EisDatasetViewsTest, TwoSyncPathsWithOneUriNameImpedancesAfterTheFirst) {
    Parts parts = namedParts({impedance("U", "I", "cell1")});
    parts.header.paths[1].uri = "U";  // current now shares voltage's uri
    const EisDataset dataset = parts.build();
    // "U" now belongs to two paths and resolves to the first, voltage. No path has the uri "I" any
    // more, so the denominator keeps the uri as its name. The path current gets no impedance,
    // although its uri is the numerator's.
    EXPECT_EQ(dataset.getImpedancesDimensions(), (std::vector<Key>{{"voltage", "I"}}));
    EXPECT_EQ(dataset.getPathsDimensions(), (std::vector<std::string>{"current", "current2", "voltage"}));
    EXPECT_TRUE(dataset.getPathData("current").impedances.empty());
}

TEST(EisDatasetViewsTest, UnknownUriStandsForItself) {
    const EisDataset dataset = namedParts({impedance("MAIN:9:X", "I", "cell1")}).build();
    // With a single argument the view is found by either side of the impedance: here by its
    // numerator, and at the end of the test by its denominator, current.
    const auto& view = dataset.getImpedanceData("MAIN:9:X");
    EXPECT_EQ(view.numerator, "MAIN:9:X");
    EXPECT_EQ(view.denominator, "current");
    EXPECT_EQ(&dataset.getImpedanceData("current"), &view);
}

TEST(EisDatasetViewsTest, RepeatedImpedanceGetsOnlyTheFirstView) {
    // Both impedances translate to the key voltage/current. The view keeps the name and the tracks
    // of table 0, and "second" appears in no list of names.
    const EisDataset dataset = namedParts({impedance("U", "I", "first"), impedance("U", "I", "second")}).build();
    EXPECT_EQ(dataset.getImpedancesNames(), std::vector<std::string>{"first"});
    EXPECT_EQ(&dataset.getImpedanceData("voltage", "current").getTrack("phase"), &dataset.getImpedancesMetaData(0, 1));
}

TEST(EisDatasetViewsTest, ImpedanceFoundByItsConfiguredOrDerivedName) {
    // The second impedance has no configured name, so one is derived from its uris with ':' turned
    // into '.': "U:1" and "I2:2" give "U.1/I2.2". The numerator itself keeps the colon, and since
    // no path has the uri "U:1" it stands for itself.
    const EisDataset dataset = namedParts({impedance("U", "I", "cell1"), impedance("U:1", "I2:2")}).build();
    EXPECT_EQ(dataset.getImpedanceDataByName("cell1").denominator, "current");
    EXPECT_EQ(dataset.getImpedanceDataByName("U.1/I2.2").numerator, "U:1");
    EXPECT_EQ(&dataset.getImpedanceDataByName("cell9"), &EisDataset::INVALID_IMPEDANCE_DATA);
}

TEST(EisDatasetViewsTest, PathViewListsEveryImpedanceThatUsesIt) {
    const EisDataset dataset =
        namedParts({impedance("U", "I", "cell1"), impedance("U", "I2", "cell2"), impedance("I", "I2", "cell3")})
            .build();
    const auto& voltage = dataset.getPathData("voltage");
    EXPECT_EQ(voltage.name, "voltage");
    ASSERT_EQ(voltage.impedances.size(), 2u);
    EXPECT_EQ(voltage.getImpedanceData("current2").impedanceName, "cell2");
    EXPECT_EQ(voltage.getImpedanceData("current").impedanceName, "cell1");
    // Without an argument the path returns the first of its impedances, cell1.
    EXPECT_EQ(voltage.getImpedanceData().impedanceName, "cell1");
    EXPECT_EQ(&voltage.getImpedanceData("temperature"), &EisDataset::INVALID_IMPEDANCE_DATA);
    // The path's own copy of a view refers into the same tables as the dataset's.
    EXPECT_EQ(&voltage.getImpedanceData("current2").getTrack("phase"), &dataset.getImpedancesMetaData(1, 1));
    // current is the denominator of cell1 and the numerator of cell3, so a path lists an impedance
    // whichever side of it the path is on.
    EXPECT_EQ(dataset.getPathData("current").impedances.size(), 2u);
    EXPECT_EQ(&dataset.getPathData("voltage").waves, &dataset.getPathWaves(0));
    EXPECT_EQ(&dataset.getPathData("voltage").getDcTrack(), &dataset.getPathDcValues(0));
    EXPECT_EQ(&dataset.getPathData("nothing"), &EisDataset::INVALID_PATH);
}

TEST(EisDatasetViewsTest, AsyncPathNeverHidesASyncPathOfTheSameName) {
    Parts parts = namedParts({impedance("U", "I", "cell1")});
    // Three cases in one list: a name already taken by a sync path, a uri already taken by a sync
    // path, and a path that is new in both.
    parts.header.async_paths = {path("T", "voltage"), path("I", "ignored name"), path("X", "temperature")};
    parts.async_paths = filledTables(parts.header.async_paths, 2, 900.0);
    const EisDataset dataset = parts.build();
    // "voltage" stays the sync path with its waves; the async path over I takes I's name and is
    // hidden by the sync path current.
    EXPECT_EQ(&dataset.getPathData("voltage").waves, &dataset.getPathWaves(0));
    // Six paths are declared, three sync and three async, but two of the async ones are hidden,
    // which leaves four names in sorted order.
    EXPECT_EQ(dataset.getPathsDimensions(),
              (std::vector<std::string>{"current", "current2", "temperature", "voltage"}));
    const auto& temperature = dataset.getPathData("temperature");
    EXPECT_EQ(&temperature.waves, &EisDataset::EMPTY_TRACKWAVE);
    EXPECT_TRUE(temperature.impedances.empty());
    // The async table index is the position in the header, so temperature stays at 2 although the
    // two paths before it are hidden.
    EXPECT_EQ(&temperature.getDcTrack(), &dataset.getAsyncPathData(2, 0));
    // An async path has no waves, so each row asked for gives the shared empty track, just as an
    // unknown path name does.
    EXPECT_EQ(&dataset.getWaveForRow("temperature", 0), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(&dataset.getWaveForRow("temperature", 1), &EisDataset::EMPTY_TRACK);
    EXPECT_EQ(dataset.getWaveForRow("voltage", 1), std::vector<double>{2.0});
    EXPECT_EQ(&dataset.getWaveForRow("unknown", 0), &EisDataset::EMPTY_TRACK);
}

TEST(EisDatasetViewsTest, PotentiostatViewsAreKeyedByUri) {
    Parts parts = namedParts({});
    // Two kinds of duplicate: the uri POT:2 occurs twice, and its first entry has two columns
    // called "dc". In both cases the first one wins, which is why "dc" is column 0 of table 0
    // below.
    parts.header.potentiostats = {potentiostat("POT:2", {column("dc", "V"), column("dc", "A"), column("ac")}),
                                  potentiostat("POT:1"), potentiostat("POT:2")};
    parts.potentiostats = filledTables(parts.header.potentiostats, 2, 0.0);
    const EisDataset dataset = parts.build();
    EXPECT_EQ(dataset.getPotentiostatsIdentifiers(), (std::vector<std::string>{"POT:1", "POT:2"}));
    const auto& pot = dataset.getPotentiostatData("POT:2");
    EXPECT_EQ(pot.uri, "POT:2");
    EXPECT_EQ(pot.tracks.size(), 2u);  // a repeated dimension keeps its first column
    EXPECT_EQ(&pot.getTrack("dc"), &dataset.getPotentiostatsMetaData(0, 0));
    // The default potentiostat is the first in uri order, POT:1, although the header lists POT:2
    // first.
    EXPECT_EQ(&dataset.getPotentiostatData(), &dataset.getPotentiostatData("POT:1"));
    EXPECT_EQ(&dataset.getPotentiostatData("POT:3"), &EisDataset::INVALID_POTENTIOSTAT);
    // A dataset without potentiostats returns the static constant, so the address stays valid
    // after the temporary dataset is gone.
    EXPECT_EQ(&EisDataset().getPotentiostatData(), &EisDataset::INVALID_POTENTIOSTAT);
}

TEST(EisDatasetViewsTest, InvalidConstantsAreEmpty) {
    // A failed lookup returns these objects by reference, so their own references have to lead to
    // static empty tracks and not to a dataset's tables.
    const auto& impedance = EisDataset::INVALID_IMPEDANCE_DATA;
    EXPECT_TRUE(impedance.numerator.empty() && impedance.denominator.empty() && impedance.impedanceName.empty());
    EXPECT_TRUE(impedance.tracks.empty());
    EXPECT_EQ(&impedance.frequencies, &EisDataset::EMPTY_TRACK);
    EXPECT_TRUE(impedance.getCalculatedSpectra().empty());
    EXPECT_TRUE(EisDataset::INVALID_PATH.name.empty());
    EXPECT_EQ(&EisDataset::INVALID_PATH.waves, &EisDataset::EMPTY_TRACKWAVE);
    EXPECT_TRUE(EisDataset::INVALID_PATH.impedances.empty());
    EXPECT_TRUE(EisDataset::INVALID_POTENTIOSTAT.uri.empty());
    EXPECT_TRUE(EisDataset::EMPTY_SPECTRA.empty() && EisDataset::EMPTY_COMPLEX_TRACK.empty());
}

// ---- spectra --------------------------------------------------------------------------------------

EisDataset spectrumDataset(std::vector<double> frequencies, std::vector<double> modulus, std::vector<double> phase,
                           bool withFrequency = true) {
    Parts parts;
    // Without a frequency the same numbers are stored under "time", so the dataset has rows but no
    // column to take frequencies from.
    parts.header.columns = columns({withFrequency ? "frequency" : "time"});
    parts.meta = {std::move(frequencies)};
    parts.header.impedances = {impedance("U", "I", "z")};
    // Column 0 holds the modulus and column 1 the phase in radians. The lengths may differ on
    // purpose, as one test below needs it.
    parts.impedances = {{std::move(modulus), std::move(phase)}};
    return parts.build();
}

TEST(EisDatasetViewsTest, ComplexTrackAndSpectrumFromModulusAndPhase) {
    const auto dataset = spectrumDataset({10, 100}, {2, 1}, {std::numbers::pi / 2, 0});
    const auto z = dataset.getImpedanceData().getCalculatedComplexImpedanceTrack();
    ASSERT_EQ(z.size(), 2u);
    // Modulus 2 at phase pi/2 gives 2·cos and 2·sin, that is 0 + 2i. The real part needs a
    // tolerance because pi/2 is rounded and its cosine is not exactly 0.
    EXPECT_NEAR(z[0].real(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(z[0].imag(), 2.0);
    EXPECT_EQ(z[1], std::complex<double>(1.0, 0.0));
    const auto spectrum = dataset.getImpedanceData().getCalculatedSpectra();
    ASSERT_EQ(spectrum.size(), 2u);
    EXPECT_EQ(spectrum.at(100.0), std::complex<double>(1.0, 0.0));
}

TEST(EisDatasetViewsTest, TracksOfDifferentLengthsGiveNoComplexTrackAndNoSpectrum) {
    // Three frequencies and moduli meet two phases. The result is empty and not cut to the two
    // complete rows.
    const auto dataset = spectrumDataset({10, 100, 1000}, {1, 2, 3}, {0, 0});
    EXPECT_TRUE(dataset.getImpedanceData().getCalculatedComplexImpedanceTrack().empty());
    EXPECT_TRUE(dataset.getImpedanceData().getCalculatedSpectra().empty());
}

TEST(EisDatasetViewsTest, LaterRowReplacesAnEarlierOneOfTheSameFrequency) {
    const auto spectrum =
        spectrumDataset({10, 100, 10}, {1, 2, 3}, {0, 0, 0}).getImpedanceData().getCalculatedSpectra();
    // Rows 0 and 2 both have frequency 10, so three rows leave two entries, and modulus 3 of row 2
    // replaces modulus 1. The entries are ordered by rising frequency.
    ASSERT_EQ(spectrum.size(), 2u);
    EXPECT_EQ(spectrum.begin()->first, 10.0);
    EXPECT_EQ(spectrum.at(10.0), std::complex<double>(3.0, 0.0));
    EXPECT_EQ(spectrum.at(100.0), std::complex<double>(2.0, 0.0));
}

TEST(EisDatasetViewsTest, RowWithoutFrequencyStaysOutOfTheSpectrum) {
    // NaN is equal to nothing, itself included, so it could never be found as a key. The row is
    // dropped, while the rows on both sides of it remain.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto spectrum =
        spectrumDataset({10, nan, 1000}, {1, 2, 3}, {0, 0, 0}).getImpedanceData().getCalculatedSpectra();
    ASSERT_EQ(spectrum.size(), 2u);
    EXPECT_EQ(spectrum.at(10.0), std::complex<double>(1.0, 0.0));
    EXPECT_EQ(spectrum.at(1000.0), std::complex<double>(3.0, 0.0));
}

TEST(EisDatasetViewsTest, WithoutFrequencyColumnEveryViewHasEmptyFrequenciesAndSpectrum) {
    const auto dataset = spectrumDataset({10, 100}, {1, 2}, {0, 0}, false);
    EXPECT_EQ(&dataset.getImpedanceData().frequencies, &EisDataset::EMPTY_TRACK);
    EXPECT_TRUE(dataset.getImpedanceData().getCalculatedSpectra().empty());
    // The complex track needs only modulus and phase, so it still has both rows when there are no
    // frequencies.
    EXPECT_EQ(dataset.getImpedanceData().getCalculatedComplexImpedanceTrack().size(), 2u);
}

// ---- copies ----------------------------------------------------------------------------------------

TEST(EisDatasetViewsTest, CopyStaysUsableAfterTheSourceIsGone) {
    // The source lives on the heap so that it can be destroyed in the middle of the test. The copy
    // is made while the source still exists, so their columns cannot share an address.
    auto source = std::make_unique<EisDataset>(standardParts(3).build());
    const auto sourceSpectrum = source->getImpedanceData().getCalculatedSpectra();
    const EisDataset copy(*source);
    const auto* sourceColumn = &source->getPathDcValues(0);
    source.reset();

    const auto& voltage = copy.getPathData("voltage");
    EXPECT_NE(&voltage.getDcTrack(), sourceColumn);
    EXPECT_EQ(&voltage.getDcTrack(), &copy.getPathDcValues(0));
    EXPECT_EQ(voltage.getDcTrack(), (std::vector<double>{20000, 20001, 20002}));
    EXPECT_EQ(&voltage.waves, &copy.getPathWaves(0));
    EXPECT_EQ(copy.getWaveForRow("current", 2), (std::vector<double>{60002, 60002.5}));
    EXPECT_EQ(&copy.getImpedanceData().frequencies, &copy.getFrequencies());
    EXPECT_EQ(copy.getImpedanceData().getCalculatedSpectra(), sourceSpectrum);
    EXPECT_EQ(&copy.getPathData("voltage").getImpedanceData().getTrack("phase"), &copy.getImpedancesMetaData(0, 1));
}

TEST(EisDatasetViewsTest, ChangingTheSourceChangesNothingInTheCopy) {
    EisDataset source = standardParts(2).build();
    const EisDataset copy(source);
    source.appendDataRow(LiveDataRowEis({{1, 1}}, {{2}, {3}}, {{5}, {6}}, {{7}}, {{8}}, {9, 9, 9, 9, 9}));
    // Confirms that the append took effect. Otherwise the unchanged sizes of the copy would prove
    // nothing.
    ASSERT_EQ(source.getRowCount(), 3u);
    EXPECT_EQ(copy.getRowCount(), 2u);
    EXPECT_EQ(copy.getPathData("voltage").getDcTrack().size(), 2u);
    EXPECT_EQ(copy.getImpedanceData().frequencies.size(), 2u);
    EXPECT_EQ(copy.getPathWaves(0).size(), 2u);
}

TEST(EisDatasetViewsTest, AssignedCopyBuildsItsOwnViews) {
    // The target starts with one row of other content and its own views, all of which the
    // assignment has to replace. The source is destroyed before the checks run.
    EisDataset target = standardParts(1, 7.0).build();
    {
        const EisDataset source = standardParts(3).build();
        target = source;
        target = *&target;  // self-assignment keeps everything
    }
    EXPECT_EQ(target.getRowCount(), 3u);
    EXPECT_EQ(&target.getPathData("voltage").getDcTrack(), &target.getPathDcValues(0));
    EXPECT_EQ(target.getImpedanceData().frequencies, (std::vector<double>{100, 200, 300}));
}

TEST(EisDatasetViewsTest, MovedDatasetKeepsValidViews) {
    EisDataset source = standardParts(3).build();
    // Moving the outer vectors hands over their storage, so the column vectors inside keep their
    // addresses and references to them remain valid.
    const auto* column = &source.getPathDcValues(0);
    const EisDataset moved(std::move(source));
    EXPECT_EQ(&moved.getPathDcValues(0), column);
    EXPECT_EQ(&moved.getPathData("voltage").getDcTrack(), column);
    EXPECT_EQ(&moved.getImpedanceData().frequencies, &moved.getFrequencies());
    EisDataset assigned;
    // The right-hand side is a temporary that is gone after this statement, so views still bound
    // to it would dangle.
    assigned = EisDataset(moved);
    EXPECT_EQ(&assigned.getPathData("voltage").getDcTrack(), &assigned.getPathDcValues(0));
}

}  // namespace
