/*
 * Covers the reading of wave tables whose size is declared beside the text: the size attribute,
 * the table itself, and the count of memory slots such tables take. The cases dwell on declared
 * sizes that are missing, negative, zero or far larger than the text, since these numbers decide
 * how much gets allocated.
 */
#include "xml/legacy_wave_table.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace {

using Table = std::vector<std::vector<double>>;

struct WaveSizeCase {
    const char* name;
    const char* element;  // null: no element at all
    std::int64_t expected;
};

class LegacyWaveSize : public testing::TestWithParam<WaveSizeCase> {};

// An absent or unreadable attribute, like a missing element, gives the default of 256, while a
// negative number is readable and is raised to 0. The two must stay distinct: "-5" does not fall
// back to 256.
TEST_P(LegacyWaveSize, ReadsAttributeWithDefaultAndFloor) {
    const auto& c = GetParam();
    if (c.element == nullptr) {
        EXPECT_EQ(VXml::Legacy::readPathWaveSize(nullptr), c.expected);
        return;
    }
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(c.element), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(VXml::Legacy::readPathWaveSize(doc.RootElement()), c.expected);
}

// 9000000000 does not fit in 32 bits, so that row fails if the value passes through a narrower
// integer on its way.
INSTANTIATE_TEST_SUITE_P(Attributes, LegacyWaveSize,
                         testing::Values(WaveSizeCase{"Absent", "<path/>", 256},
                                         WaveSizeCase{"Letters", R"(<path wave-size="abc"/>)", 256},
                                         WaveSizeCase{"Negative", R"(<path wave-size="-5"/>)", 0},
                                         WaveSizeCase{"Plain", R"(<path wave-size="100"/>)", 100},
                                         WaveSizeCase{"Zero", R"(<path wave-size="0"/>)", 0},
                                         WaveSizeCase{"Large", R"(<path wave-size="9000000000"/>)", 9000000000LL},
                                         WaveSizeCase{"NoElement", nullptr, 256}),
                         ByRowName{});

struct FixedTableCase {
    const char* name;
    const char* text;
    std::size_t rows;
    std::size_t wave_size;
    bool ok;
    Table expected;
};

class LegacyFixedWaveTable : public testing::TestWithParam<FixedTableCase> {};

TEST_P(LegacyFixedWaveTable, GivesExactlyRowsWavesOfWaveSize) {
    const auto& c = GetParam();
    // Starts with five lists, more than any successful case asks for, and a first one of two
    // values. The call must therefore drop surplus lists as well as old values: two rows leave two
    // lists, and zero rows leave none.
    Table waves{{7, 7}, {7}, {7}, {7}, {7}};
    ASSERT_EQ(VXml::Legacy::parseFixedSizeWaveTable(waves, c.text, c.rows, c.wave_size), c.ok);
    if (c.ok) {
        EXPECT_EQ(waves, c.expected);
    }
}

// The two header lines are required, but with a wave size of 0 no data lines are: three rows then
// give three empty lists. A text without headers fails, and a null text fails the same way.
INSTANTIATE_TEST_SUITE_P(
    Tables, LegacyFixedWaveTable,
    testing::Values(FixedTableCase{"TwoRows", "i;j\nV;V\n1;2\n3;4\n", 2, 2, true, {{1, 2}, {3, 4}}},
                    FixedTableCase{"WaveSizeZeroReadsNoData", "h\nh\n", 3, 0, true, {{}, {}, {}}},
                    FixedTableCase{"NoRows", "h\nh\n", 0, 256, true, {}},
                    FixedTableCase{"RowMissing", "h\nh\n1;2\n", 2, 2, false, {}},
                    FixedTableCase{"WaveTooShort", "h\nh\n1\n3;4\n", 2, 2, false, {}},
                    FixedTableCase{"NoHeader", "", 1, 1, false, {}},
                    FixedTableCase{"NullText", nullptr, 1, 1, false, {}},
                    // Declared sizes far beyond what the text can hold fail before anything is allocated.
                    FixedTableCase{"DeclaredSizeBeyondText", "h\nh\n1;2\n", 1000000, 1000000, false, {}},
                    FixedTableCase{
                        "ProductOverflows", "h\nh\n1;2\n", std::numeric_limits<std::size_t>::max(), 2, false, {}}),
    ByRowName{});

struct SlotsCase {
    const char* name;
    std::size_t rows;
    std::vector<std::size_t> wave_sizes;
    std::uint64_t slots;
};

class LegacyWaveTableSlots : public testing::TestWithParam<SlotsCase> {};

// A wave list is three slots beside its values, so waves of size 0 are not free.
TEST_P(LegacyWaveTableSlots, CountsEveryListOfEveryPath) {
    // Each path costs rows * (3 + wave size). For 2 rows and sizes 3, 0 and 1 that is 12 + 6 + 8 =
    // 26 slots, and 1000 rows of two empty waves still cost 6000.
    const auto& c = GetParam();
    EXPECT_EQ(VXml::Legacy::fixedSizeWaveTableSlots(c.rows, c.wave_sizes), c.slots);
}

// In the last row the product is too large for 64 bits. The count then stays at the maximum,
// because a wrapped result could look small and pass a limit that the table really exceeds.
INSTANTIATE_TEST_SUITE_P(Counts, LegacyWaveTableSlots,
                         testing::Values(SlotsCase{"EmptyWavesCostTheirLists", 1000, {0, 0}, 6000},
                                         SlotsCase{"ValuesAndListsOfEachPath", 2, {3, 0, 1}, 6 + 6 + 6 + 2 + 6},
                                         SlotsCase{"NoRowsNoSlots", 0, {256, 0}, 0},
                                         SlotsCase{"ProductThatWouldWrapSaturates",
                                                   std::numeric_limits<std::size_t>::max() / 2,
                                                   {4},
                                                   std::numeric_limits<std::uint64_t>::max()}),
                         ByRowName{});

}  // namespace
