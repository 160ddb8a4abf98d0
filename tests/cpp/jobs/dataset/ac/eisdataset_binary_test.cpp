#include "jobs/dataset/ac/eisdataset_binary.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <numeric>

#include "eis_fixtures.hpp"
#include "support/naming/case_name.hpp"

namespace {

using namespace EisFixtures;
using Waves = EisDataset::TrackWave;

std::string payloadOf(const std::vector<double>& values, std::size_t extraBytes = 0) {
    std::string bytes(values.size() * 8 + extraBytes, '\x7f');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), values.size() * 8);
    return bytes;
}

std::vector<double> counting(std::size_t n, double from = 0.0) {
    std::vector<double> values(n);
    std::iota(values.begin(), values.end(), from);
    return values;
}

std::vector<double> range(double from, double to) {  // [from, to)
    return counting(static_cast<std::size_t>(to - from), from);
}

LiveDataHeaderEis metaOnly(std::vector<ColumnHeader> meta) {
    LiveDataHeaderEis header;
    header.columns = std::move(meta);
    return header;
}

// Meta wave_id and wave_size, sync paths "a" and "b" with one column each.
LiveDataHeaderEis waveTableHeader() {
    auto header = metaOnly(columns({"wave_id", "wave_size"}));
    header.paths = {path("A", "a"), path("B", "b")};
    return header;
}

EisDataset read(const std::vector<double>& values, LiveDataHeaderEis header, std::uint64_t rows, std::uint64_t protocol,
                std::size_t extraBytes = 0) {
    auto result = eisDatasetFromBinary(payloadOf(values, extraBytes), std::move(header), rows, JobInfo{}, protocol);
    EXPECT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    return result ? std::move(*result) : EisDataset{};
}

// Reads back what the writer produced, in the wave-table layout.
EisDataset readBack(const EisBinaryResult& written, std::uint64_t rows, std::uint64_t protocol) {
    auto result = eisDatasetFromBinary(written.payload, LiveDataHeaderEis(written.header), rows, JobInfo{}, protocol);
    EXPECT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    return result ? std::move(*result) : EisDataset{};
}

// ---- column blocks -----------------------------------------------------------------------------------

TEST(EisBinaryReadTest, EmptyPayloadWithoutRowCountGivesEmptyColumnsForEveryProtocol) {
    for (const std::uint64_t protocol : {0u, 9u, 10u}) {
        const auto dataset = read({}, waveTableHeader(), 0, protocol);
        EXPECT_EQ(dataset.getRowCount(), 0u) << protocol;
        EXPECT_TRUE(dataset.getMetaColumn(0).empty());
        EXPECT_TRUE(dataset.getPathWaves(0).empty());
        EXPECT_TRUE(dataset.getPathWaves(1).empty());
    }
}

TEST(EisBinaryReadTest, HeaderWithoutColumnsHasNoRowsWhateverThePayload) {
    const auto dataset = read(counting(10), LiveDataHeaderEis{}, 0, 10);
    EXPECT_EQ(dataset.getRowCount(), 0u);
}

TEST(EisBinaryReadTest, RowCountDerivedFromWholeValuesIgnoresTrailingBytes) {
    const auto dataset = read(counting(10), metaOnly(columns({"a", "b", "c"})), 0, 10, 4);  // 84 bytes
    EXPECT_EQ(dataset.getRowCount(), 3u);
    EXPECT_EQ(dataset.getMetaColumn(0), range(0, 3));
    EXPECT_EQ(dataset.getMetaColumn(1), range(3, 6));
    EXPECT_EQ(dataset.getMetaColumn(2), range(6, 9));
}

TEST(EisBinaryReadTest, ColumnThePayloadDoesNotHoldWhollyStaysZero) {
    const auto dataset = read(counting(10), metaOnly(columns({"a", "b", "c"})), 4, 10);
    EXPECT_EQ(dataset.getRowCount(), 4u);
    EXPECT_EQ(dataset.getMetaColumn(0), range(0, 4));
    EXPECT_EQ(dataset.getMetaColumn(1), range(4, 8));
    EXPECT_EQ(dataset.getMetaColumn(2), std::vector<double>(4, 0.0));
}

TEST(EisBinaryReadTest, BlocksComeInHeaderOrder) {
    Parts parts = standardParts(2);
    parts.header.columns = columns({"frequency", "time"});
    auto dataset = read(counting(14), parts.header, 2, 10);
    EXPECT_EQ(dataset.getMetaColumn(1), range(2, 4));
    EXPECT_EQ(dataset.getImpedancesMetaData(0, 0), range(4, 6));
    EXPECT_EQ(dataset.getImpedancesMetaData(0, 1), range(6, 8));
    EXPECT_EQ(dataset.getPathMetaData(1, 0), range(10, 12));
    EXPECT_EQ(dataset.getAsyncPathData(0, 0), range(12, 14));
    EXPECT_EQ(dataset.getPotentiostatsMetaData(0, 0), std::vector<double>(2, 0.0));
}

TEST(EisBinaryReadTest, GivenRowCountBeyondAShortPayloadIsZeroFilled) {
    const auto dataset = read(counting(3), metaOnly(columns({"a", "b"})), 5, 10);
    EXPECT_EQ(dataset.getRowCount(), 5u);
    EXPECT_EQ(dataset.getMetaColumn(0), std::vector<double>(5, 0.0));
    EXPECT_EQ(dataset.getMetaColumn(1), std::vector<double>(5, 0.0));
    EXPECT_EQ(read({}, metaOnly(columns({"a"})), 5, 10).getMetaColumn(0), std::vector<double>(5, 0.0));
}

// ---- wave layouts --------------------------------------------------------------------------------

struct WaveCase {
    const char* name;
    std::vector<double> ids;
    std::vector<double> sizes;  // empty: no wave_size column
    std::size_t waveValues;     // values that follow the columns
    std::uint64_t protocol;
    std::vector<std::vector<std::size_t>> expectedSizes;  // per sync path
    // Where each wave of path 0 and path 1 starts in the payload, -1 for a zero-filled wave.
    std::vector<std::vector<double>> expectedFirst;
};

void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveLayouts : public testing::TestWithParam<WaveCase> {};

TEST_P(WaveLayouts, ReadsTheWavesTheProtocolVersionLaysOut) {
    const auto& c = GetParam();
    const std::size_t rows = c.ids.size();
    LiveDataHeaderEis header = c.sizes.empty() ? metaOnly(columns({"wave_id"})) : waveTableHeader();
    header.paths = {path("A", "a"), path("B", "b")};
    std::vector<double> values = c.ids;
    values.insert(values.end(), c.sizes.begin(), c.sizes.end());
    const std::size_t columnValues = values.size() + 2 * rows;
    const auto rest = counting(columnValues + c.waveValues);
    values.insert(values.end(), rest.begin() + static_cast<std::ptrdiff_t>(values.size()), rest.end());

    const auto dataset = read(values, header, rows, c.protocol);
    for (std::size_t p = 0; p < 2; ++p) {
        const auto& waves = dataset.getPathWaves(p);
        ASSERT_EQ(waves.size(), c.expectedSizes[p].size()) << "path " << p;
        for (std::size_t k = 0; k < waves.size(); ++k) {
            ASSERT_EQ(waves[k].size(), c.expectedSizes[p][k]) << "path " << p << " wave " << k;
            if (waves[k].empty()) continue;
            const double first = c.expectedFirst[p][k];
            if (first < 0) {
                EXPECT_EQ(waves[k], std::vector<double>(waves[k].size(), 0.0)) << "path " << p << " wave " << k;
            } else {
                EXPECT_EQ(waves[k], counting(waves[k].size(), first)) << "path " << p << " wave " << k;
            }
        }
    }
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    EisBinary, WaveLayouts,
    testing::Values(
        // 3 rows x 4 columns = values 0..11, then 16 wave values.
        WaveCase{
            "WaveTableSharesWavesBetweenRows", {0, 0, 1}, {5, 5, 3}, 16, 10, {{5, 3}, {5, 3}}, {{12, 17}, {20, 25}}},
        WaveCase{"ProtocolZeroReadsLikeTen", {0, 0, 1}, {5, 5, 3}, 16, 0, {{5, 3}, {5, 3}}, {{12, 17}, {20, 25}}},
        // The same payload in the per-row layout: 16 values over 2 paths x 3 rows give 2 each.
        WaveCase{"ProtocolNineReadsOneWavePerRow",
                 {0, 0, 1},
                 {5, 5, 3},
                 16,
                 9,
                 {{2, 2, 2}, {2, 2, 2}},
                 {{12, 14, 16}, {18, 20, 22}}},
        // 4 rows x 4 columns = 16 values; indexes: -1 none, 2.5 -> 3, -0.4 -> 0, 0; sizes 4.9 -> 4.
        WaveCase{"IdsRoundAndSizesTruncate",
                 {-1, 2.5, -0.4, 0},
                 {1, 2, 4.9, 1},
                 12,
                 10,
                 {{4, 0, 0, 2}, {4, 0, 0, 2}},
                 {{16, 0, 0, 20}, {22, 0, 0, 26}}},
        WaveCase{"WithoutWaveSizeColumnWavesAreEmpty", {0, 1}, {}, 6, 10, {{0, 0}, {0, 0}}, {{}, {}}},
        // 2 rows x 4 columns = 8 values; waves of 2 and 3 need 10, the payload holds 9.
        WaveCase{"WaveBeyondThePayloadStaysZero", {0, 1}, {2, 3}, 3, 10, {{2, 3}, {2, 3}}, {{8, -1}, {-1, -1}}},
        WaveCase{"NoRowHasAWave", {-1, -1}, {2, 3}, 4, 10, {{}, {}}, {{}, {}}},
        WaveCase{"NotANumberIsNoWaveAndNoSize", {NaN, 0, 1}, {9, NaN, 2}, 4, 10, {{0, 2}, {0, 2}}, {{0, 12}, {0, 14}}},
        WaveCase{"InfiniteOrNegativeSizesAreZero",
                 {0, 1, 2},
                 {INF, -4, 1},
                 2,
                 10,
                 {{0, 0, 1}, {0, 0, 1}},
                 {{0, 0, 12}, {0, 0, 13}}},
        // 2 rows x 4 columns = 8 values; wave 3 lies beyond the rows but still has its place, after
        // the empty waves 1 and 2, and the second path's waves follow it.
        WaveCase{"WaveIndexBeyondTheRowsKeepsItsWave",
                 {0, 3},
                 {1, 2},
                 6,
                 10,
                 {{1, 0, 0, 2}, {1, 0, 0, 2}},
                 {{8, 0, 0, 9}, {11, 0, 0, 12}}},
        // 4 rows x 4 columns = 16 values; indexes 0, 2 and 5 with sizes 2, 3 and 1.
        WaveCase{"GapsOfIndicesAreEmptyWaves",
                 {0, 2, 2, 5},
                 {2, 1, 3, 1},
                 12,
                 10,
                 {{2, 0, 3, 0, 0, 1}, {2, 0, 3, 0, 0, 1}},
                 {{16, 0, 18, 0, 0, 21}, {22, 0, 24, 0, 0, 27}}},
        // No payload of 2 rows and 10 values could place a wave at index 10^15.
        WaveCase{"WaveIndexNoPayloadCouldPlaceIsNoWave", {0, 1e15}, {1, 1}, 2, 10, {{1}, {1}}, {{8}, {9}}},
        // Together 2 x (6 + 6) = 24 declared values, the whole payload holds 14: the first wave is
        // there, the rest keeps its declared size as zeros.
        WaveCase{"SizesBeyondTheWaveBlockAreZeroFilled", {0, 1}, {6, 6}, 6, 10, {{6, 6}, {6, 6}}, {{8, -1}, {-1, -1}}},
        // Per-row: 3 rows x 3 columns = 9, then 11 values: L = floor(11 / 6) = 1.
        WaveCase{"PerRowLengthFromTheRestOfThePayload",
                 {0, 0, 0},
                 {},
                 11,
                 5,
                 {{1, 1, 1}, {1, 1, 1}},
                 {{9, 10, 11}, {12, 13, 14}}},
        WaveCase{"PerRowWithoutAWaveForEveryRow", {0, 0, 0}, {}, 5, 1, {{}, {}}, {{}, {}}}),
    ByRowName{});

// ---- declarations the payload cannot come near ---------------------------------------------------

// Lets the address space of this process grow by only `headroom` bytes, so that allocating what a
// corrupt header declares fails at once instead of succeeding lazily.
void limitAddressSpaceGrowth(std::size_t headroom) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    ::setrlimit(RLIMIT_AS, &limit);
}

struct DeclarationCase {
    const char* name;
    std::vector<double> ids;    // empty: a header without wave columns
    std::vector<double> sizes;  // one per id
    std::uint64_t givenRows;    // 0: the rows of the ids
    std::size_t columnValues;   // values the payload holds of its columns
    std::size_t waveValues;     // values that follow the columns
    bool refused;
};

void PrintTo(const DeclarationCase& c, std::ostream* os) {
    *os << c.name;
}

class DeclaredSizes : public testing::TestWithParam<DeclarationCase> {};

// Runs in a child process with little room to grow: a refused declaration must be refused before
// anything is sized by it, and an accepted one must be zero-filled within that room.
TEST_P(DeclaredSizes, AbsurdOnesAreRefusedAndModestOnesZeroFilledUnderAMemoryLimit) {
    const auto& c = GetParam();
    LiveDataHeaderEis header = c.ids.empty() ? metaOnly(columns({"frequency", "time"})) : waveTableHeader();
    std::vector<double> values = c.ids;
    values.insert(values.end(), c.sizes.begin(), c.sizes.end());
    values.resize(c.columnValues + c.waveValues, 0.5);
    const std::uint64_t rows = c.givenRows != 0 ? c.givenRows : c.ids.size();
    const std::string payload = payloadOf(values);
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(std::size_t{192} << 20);
            const auto result = eisDatasetFromBinary(payload, LiveDataHeaderEis(header), rows, JobInfo{}, 10);
            bool expected = false;
            if (c.refused) {
                expected = !result && result.error().getErrorCodeEnum() == ErrorCodeEnum::RESOURCE_CONTENT_INVALID;
            } else if (result) {
                const auto& waves = result->getPathWaves(1);
                expected = result->getRowCount() == rows;
                for (std::size_t k = 0; k < c.sizes.size() && k < waves.size(); ++k) {
                    expected = expected && waves[k].size() == static_cast<std::size_t>(c.sizes[k]);
                }
            }
            std::_Exit(expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

constexpr double HUGE_SIZE = 1e12;

INSTANTIATE_TEST_SUITE_P(
    EisBinary, DeclaredSizes,
    testing::Values(
        // 11 rows of two columns, declared as 2^40 rows.
        DeclarationCase{"RowCountFarBeyondThePayload", {}, {}, std::uint64_t{1} << 40, 22, 0, true},
        // Two columns of 22 values: four times that and 4096 more is 4184 values, 2092 rows.
        DeclarationCase{"RowCountJustBeyondFourTimesAndTheAllowance", {}, {}, 2093, 22, 0, true},
        DeclarationCase{"RowCountAtFourTimesAndTheAllowance", {}, {}, 2092, 22, 0, false},
        DeclarationCase{"ModestRowShortfall", {}, {}, 40, 22, 0, false},
        DeclarationCase{"OneWaveFarBeyondThePayload", {0, 1}, {HUGE_SIZE, 1}, 0, 8, 2, true},
        // Eight waves of 2^21 values on two paths: each modest, together 2^25.
        DeclarationCase{
            "ManyWavesTogetherFarBeyond", {0, 1, 2, 3, 4, 5, 6, 7}, std::vector<double>(8, 2097152.0), 0, 32, 4, true},
        DeclarationCase{"SizesWhoseSumOverflows", {0, 1}, {1.8e19, 1.8e19}, 0, 8, 2, true},
        // 2 x 1000 declared values, none of them in the payload: within the allowance, zero-filled.
        DeclarationCase{"WavesWithinTheAllowanceAreZeroFilled", {0}, {1000.0}, 0, 4, 0, false},
        // 2 x 2^20 values from a payload of 4: a small file must not claim megabytes.
        DeclarationCase{"WaveOfMegabytesFromASmallPayload", {0}, {1048576.0}, 0, 4, 0, true}),
    ByRowName{});

// Wave lists count, not only wave values: sync paths without columns and one row whose wave index
// is high give every sync path a list per wave index, each an object of its own, though no value
// is declared.
TEST(EisBinaryReadTest, WaveListsOfAHighIndexOnManySyncPathsAreRefused) {
    constexpr std::size_t PATHS = 4000;
    constexpr std::size_t VALUES = 4000;
    LiveDataHeaderEis header = metaOnly(columns({"wave_id", "wave_size"}));
    header.paths.assign(PATHS, path("P", "p", {}));
    std::vector<double> values(VALUES, 0.0);
    values[0] = static_cast<double>(VALUES - 1);
    const std::string payload = payloadOf(values);
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(std::size_t{64} << 20);
            const auto result = eisDatasetFromBinary(payload, LiveDataHeaderEis(header), 1, JobInfo{}, 10);
            std::_Exit(!result && result.error().getErrorCodeEnum() == ErrorCodeEnum::RESOURCE_CONTENT_INVALID ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // One sync path may well have its empty waves up to the same index.
    header.paths.resize(1);
    const auto one = eisDatasetFromBinary(payload, std::move(header), 1, JobInfo{}, 10);
    ASSERT_TRUE(one.has_value()) << one.error().getMessageFormatted();
    EXPECT_EQ(one->getPathWaves(0).size(), VALUES);
}

// A payload inside a larger buffer need not start on an 8-byte boundary: columns and waves read
// the same at every offset.
TEST(EisBinaryReadTest, ReadsTheSameAtEveryByteOffset) {
    std::vector<double> values{0, 1, 2, 1, 0.5, -0.5, 7, 8};  // ids, sizes, path a, path b
    for (int i = 0; i < 6; ++i) values.push_back(100.0 + i);
    const std::string bytes = payloadOf(values);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        const std::string buffer = std::string(offset, 'x') + bytes;
        auto dataset =
            eisDatasetFromBinary(std::string_view(buffer).substr(offset), waveTableHeader(), 2, JobInfo{}, 10);
        ASSERT_TRUE(dataset.has_value()) << offset;
        EXPECT_EQ(dataset->getPathDcValues(1), (std::vector<double>{7, 8})) << offset;
        EXPECT_EQ(dataset->getPathWaves(0), (Waves{{100, 101}, {102}})) << offset;
        EXPECT_EQ(dataset->getPathWaves(1), (Waves{{103, 104}, {105}})) << offset;
    }
}

TEST(EisBinaryReadTest, PerRowPayloadGetsWaveColumnsFromTheConstructor) {
    LiveDataHeaderEis header = metaOnly(columns({"frequency"}));
    header.paths = {path("A", "a"), path("B", "b")};
    const auto dataset = read(counting(20), header, 3, 9);
    ASSERT_EQ(dataset.getMetaDataHeader().size(), 3u);
    EXPECT_EQ(dataset.getWaveIds(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(dataset.getWaveSizes(), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(dataset.getWaveForRow(1, 2), std::vector<double>{14});
}

// ---- writer --------------------------------------------------------------------------------------

std::string messageOf(const std::expected<EisBinaryResult, ErrorObject>& result) {
    EXPECT_FALSE(result.has_value());
    if (result.has_value()) return {};
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    return result.error().getMessageFormatted();
}

TEST(EisBinaryWriteTest, MetaColumnOfAnotherLengthIsRefused) {
    Parts parts = standardParts(4);
    parts.meta[1].pop_back();
    EXPECT_EQ(messageOf(eisDatasetToBinary(parts.build())),
              "resource content invalid: EIS meta column 'periods' has 3 values but the dataset has 4 rows");
}

struct BlockCase {
    const char* name;
    std::function<void(Parts&)> bend;
    const char* message;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockColumnLengths : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockColumnLengths, ColumnOfAnotherLengthIsRefused) {
    Parts parts = standardParts(3);
    GetParam().bend(parts);
    EXPECT_EQ(messageOf(eisDatasetToBinary(parts.build())),
              std::string("resource content invalid: ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    EisBinary, BlockColumnLengths,
    testing::Values(BlockCase{"Impedance", [](Parts& p) { p.impedances[0][1].pop_back(); },
                              "EIS impedance 0 column 'phase' has 2 values but the dataset has 3 rows"},
                    BlockCase{"SyncPath", [](Parts& p) { p.paths[1][0].push_back(1); },
                              "EIS sync path 1 column 'dc' has 4 values but the dataset has 3 rows"},
                    BlockCase{"AsyncPathWithoutItsTable", [](Parts& p) { p.async_paths.clear(); },
                              "EIS async path 0 column 'dc' has 0 values but the dataset has 3 rows"},
                    BlockCase{"Potentiostat", [](Parts& p) { p.potentiostats[0][0].clear(); },
                              "EIS potentiostat 0 column 'dc' has 0 values but the dataset has 3 rows"}),
    ByRowName{});

TEST(EisBinaryWriteTest, DatasetWithoutWavesIsWrittenAsColumnBlocksOnly) {
    Parts parts = standardParts(3);
    parts.header.columns = columns({"frequency", "periods", "time"});
    parts.meta.resize(3);
    parts.paths_waves = {{}, {}};
    const auto result = eisDatasetToBinary(parts.build());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->header.columns, parts.header.columns);
    EXPECT_EQ(result->number_of_rows, 3u);
    EXPECT_EQ(result->payload.size(), (3 + 2 + 2 + 1 + 1) * 3 * 8u);
    double first = 0;
    std::memcpy(&first, result->payload.data() + 3 * 3 * 8, 8);
    EXPECT_EQ(first, 10000.0);  // the impedance block follows the meta block
}

// Meta frequency only, plus a second meta column the header does not declare, so that the
// constructor adds no wave columns; one wave per row on both sync paths.
Parts wavesWithoutWaveColumns() {
    Parts parts;
    parts.header.columns = columns({"frequency"});
    parts.header.paths = {path("A", "a"), path("B", "b")};
    parts.meta = {{1, 2, 3}, {0, 0, 0}};
    parts.paths = {{{1, 2, 3}}, {{4, 5, 6}}};
    parts.paths_waves = {{{1, 2}, {3}, {7, 8, 9}}, {{4, 5}, {6}, {1, 1, 1}}};
    return parts;
}

TEST(EisBinaryWriteTest, WaveColumnsAreAddedFromTheRowsAndTheFirstPath) {
    const auto result = eisDatasetToBinary(wavesWithoutWaveColumns().build());
    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    ASSERT_EQ(result->header.columns.size(), 3u);
    EXPECT_EQ(result->header.columns[1], column("wave_id"));
    EXPECT_EQ(result->header.columns[2], column("wave_size"));
    EXPECT_EQ(result->payload.size(), (3 * 3 + 2 * 3 + 2 * 6) * 8u);
    const auto back = readBack(*result, result->number_of_rows, 0);
    EXPECT_EQ(back.getWaveIds(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(back.getWaveSizes(), (std::vector<double>{2, 1, 3}));
    EXPECT_EQ(back.getPathWaves(0), (Waves{{1, 2}, {3}, {7, 8, 9}}));
    EXPECT_EQ(back.getPathWaves(1), (Waves{{4, 5}, {6}, {1, 1, 1}}));
}

TEST(EisBinaryWriteTest, SyncPathWithAnotherWaveCountIsRefused) {
    Parts parts = wavesWithoutWaveColumns();
    parts.paths_waves[1].pop_back();
    EXPECT_EQ(messageOf(eisDatasetToBinary(parts.build())),
              "resource content invalid: sync path 1 holds 2 waves but the meta columns declare 3");
}

TEST(EisBinaryWriteTest, WaveOfAnotherSizeIsRefused) {
    Parts parts = standardParts(3);
    parts.paths_waves[1][2].push_back(1.0);
    EXPECT_EQ(messageOf(eisDatasetToBinary(parts.build())),
              "resource content invalid: wave 2 of sync path 1 has 3 samples but wave_size declares 2");
}

TEST(EisBinaryWriteTest, DeclaredWavesWithoutSamplesReadBackAsZeros) {
    Parts parts = standardParts(2);
    parts.paths_waves = {{}, {}};
    const auto result = eisDatasetToBinary(parts.build());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->payload.size(), 11 * 2 * 8u);
    const auto back = readBack(*result, 2, 10);
    EXPECT_EQ(back.getPathWaves(0), (Waves{{0, 0}, {0, 0}}));
    EXPECT_EQ(back.getPathWaves(1), (Waves{{0, 0}, {0, 0}}));
}

TEST(EisBinaryWriteTest, WritingAndReadingBackRestoresEveryTable) {
    const EisDataset original = standardParts(4).build();
    const auto result = eisDatasetToBinary(original);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->header, original.getHeader());
    for (const std::uint64_t protocol : {0u, 10u, 12u}) {
        const auto back = readBack(*result, result->number_of_rows, protocol);
        EXPECT_TRUE(sameTables(back, original)) << protocol;
    }
}

TEST(EisBinaryWriteTest, PerRowPayloadRewrittenInTheWaveTableLayout) {
    LiveDataHeaderEis header = metaOnly(columns({"frequency"}));
    header.paths = {path("A", "a"), path("B", "b")};
    const auto perRow = read(counting(20), header, 3, 9);
    const auto result = eisDatasetToBinary(perRow);
    ASSERT_TRUE(result.has_value());
    const auto back = readBack(*result, 3, 10);
    EXPECT_TRUE(sameTables(back, perRow));
    EXPECT_EQ(back.getMetaDataHeader().size(), 3u);
}

}  // namespace
