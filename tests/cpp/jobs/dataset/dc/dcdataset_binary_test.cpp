/*
 * Checks the conversion between a DC dataset and its flat binary payload, in which the columns
 * follow one another as little-endian doubles. The payload carries no column count, so the decoder
 * takes that from the header and derives the rows from the number of bytes. Expected bytes come
 * from payloadOf, which is independent of the code under test. The tests cover odd payload sizes,
 * bit-exact round trips, refusal of ragged datasets, unaligned input and large columns.
 */
#include "jobs/dataset/dc/dcdataset_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace {

using Tracks = DcDataset::Tracks;

// Column names and units are placeholders; what the decoder needs from this header is the number
// of columns.
LiveDataHeader headerOf(std::size_t columns) {
    std::vector<ColumnHeader> list;
    for (std::size_t i = 0; i < columns; ++i) {
        list.emplace_back("d" + std::to_string(i), "u");
    }
    return LiveDataHeader("Ramp", "R", std::move(list));
}

// Little-endian bytes of the values, written out byte by byte so the test does not share the
// decoder's assumption about the host.
std::string payloadOf(const std::vector<double>& values) {
    std::string bytes;
    for (double value : values) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int b = 0; b < 8; ++b) {
            // Takes the lowest byte first. For 1.0, whose bits are 0x3FF0000000000000, this gives
            // six zero bytes, then F0, then 3F.
            bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
        }
    }
    return bytes;
}

struct ShapeCase {
    const char* name;
    std::size_t columns;
    std::string payload;
    // One inner vector per column, not per row.
    Tracks expected;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class DcPayloadShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(DcPayloadShape, RowsAreWhatThePayloadHolds) {
    const ShapeCase& c = GetParam();
    JobInfo info;
    info.job_id = "job-7";
    const DcDataset dataset = dcDatasetFromBinary(c.payload, headerOf(c.columns), std::move(info));
    EXPECT_EQ(dataset.getTracks(), c.expected);
    EXPECT_EQ(dataset.getHeader().columns.size(), c.columns);
    EXPECT_EQ(dataset.getJobInfo().job_id, "job-7");
    // Decoding yields a plain dataset, which counts as never combined.
    EXPECT_TRUE(dataset.getIncludedDatasets().empty());
}

// Rows are the whole values divided by the columns, rounded down. 40 bytes are 5 values, so 2
// columns get 2 rows and the 99 is ignored. 16 bytes are 2 values, too few for 3 columns, which
// gives 0 rows but still three empty tracks. Zero columns must give no tracks without dividing by
// zero. 11 bytes hold one whole value, and the last 3 bytes are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, DcPayloadShape,
    testing::Values(ShapeCase{"TwoColumnsFortyBytesIgnoreTheTail", 2, payloadOf({1, 2, 3, 4, 99}), {{1, 2}, {3, 4}}},
                    ShapeCase{"ThreeColumnsSixteenBytesGiveEmptyTracks", 3, payloadOf({1, 2}), {{}, {}, {}}},
                    ShapeCase{"NoColumnsNoTracks", 0, payloadOf({1, 2, 3}), {}},
                    ShapeCase{"EmptyPayload", 2, "", {{}, {}}},
                    ShapeCase{"PartialValueDropped", 1, payloadOf({1.5}) + "abc", {{1.5}}},
                    ShapeCase{"ColumnMajor", 3, payloadOf({1, 2, 3, 4, 5, 6}), {{1, 2}, {3, 4}, {5, 6}}}),
    ByRowName{});

TEST(DcPayload, RoundTripIsBitExactWithNanAndInfinities) {
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    // Two NaNs with a nonstandard payload or sign, to catch any step that would replace them with
    // the default NaN.
    const double payloadNan = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'DEAD'BEEF});
    const double negativeNan = std::bit_cast<double>(std::uint64_t{0xFFF8'0000'0000'0001});
    const double inf = std::numeric_limits<double>::infinity();
    const Tracks tracks{{0.0, -0.0, 1e-310, std::numeric_limits<double>::max()},
                        {quiet, payloadNan, negativeNan, 0.1},
                        {inf, -inf, std::numeric_limits<double>::denorm_min(), -1.5}};
    // The tracks are copied in, because the originals are needed for the comparison at the end.
    const DcDataset original(headerOf(3), Tracks(tracks), JobInfo{});

    const auto payload = dcDatasetToBinary(original);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->size(), 3u * 4u * 8u);
    EXPECT_EQ(payload->substr(0, 8), payloadOf({0.0}));

    const DcDataset back = dcDatasetFromBinary(*payload, headerOf(3), JobInfo{});
    ASSERT_EQ(back.getTracks().size(), 3u);
    for (std::size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(back.getTracks()[t].size(), 4u);
        for (std::size_t r = 0; r < 4; ++r) {
            // Bits are compared instead of doubles: NaN is unequal to itself, and 0.0 equals -0.0,
            // so a plain comparison would fail on good values and miss a lost sign.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back.getTracks()[t][r]), std::bit_cast<std::uint64_t>(tracks[t][r]))
                << "track " << t << " row " << r;
        }
    }
}

// Having no rows is a success with an empty payload, not an error, whether the dataset has no
// columns or two empty ones.
TEST(DcPayload, WithoutRowsThePayloadIsEmpty) {
    const auto payload = dcDatasetToBinary(DcDataset());
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(payload->empty());
    const auto noRows = dcDatasetToBinary(DcDataset(headerOf(2), Tracks{{}, {}}, JobInfo{}));
    ASSERT_TRUE(noRows.has_value());
    EXPECT_TRUE(noRows->empty());
}

TEST(DcPayload, RaggedDatasetIsRefusedNamingTheFirstOddColumn) {
    // The lengths are 3, 3, 2 and 1. Column 0 sets the expected length, and column 2 is the first
    // to differ, so the message names it and leaves out column 3.
    const DcDataset ragged(headerOf(4), Tracks{{1, 2, 3}, {1, 2, 3}, {1, 2}, {1}}, JobInfo{});
    const auto payload = dcDatasetToBinary(ragged);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    EXPECT_EQ(payload.error().getMessageFormatString(), "resource content invalid: {0}");
    EXPECT_EQ(payload.error().getMessageFormatted(),
              "resource content invalid: DC column 2 has 2 values but column 0 has 3 - a ragged dataset cannot be "
              "written as a flat binary table");
}

// A payload handed over inside a larger buffer need not start on an 8-byte boundary; every offset
// reads the same values.
class DcPayloadOffset : public testing::TestWithParam<std::size_t> {};

TEST_P(DcPayloadOffset, ReadsTheSameValuesAtEveryByteOffset) {
    const std::vector<double> values{1.5, -2.25, 1e-300, std::numeric_limits<double>::infinity(), -0.0, 42.0};
    // The filler bytes shift the payload, and the view passed on starts after them. The view does
    // not own its bytes, so the buffer has to stay alive during the call.
    const std::string buffer = std::string(GetParam(), 'x') + payloadOf(values);
    const DcDataset dataset = dcDatasetFromBinary(std::string_view(buffer).substr(GetParam()), headerOf(2), JobInfo{});
    ASSERT_EQ(dataset.getTracks().size(), 2u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Six values over two columns make three rows, so value 4 belongs to track 1, row 1.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(dataset.getTracks()[i / 3][i % 3]),
                  std::bit_cast<std::uint64_t>(values[i]))
            << "value " << i;
    }
}

// The upper bound is exclusive: offsets 0 to 7 cover each possible position relative to an 8-byte
// boundary.
INSTANTIATE_TEST_SUITE_P(DcBinary, DcPayloadOffset, testing::Range<std::size_t>(0, 8),
                         [](const auto& row) { return "Offset" + std::to_string(row.param); });

// Columns of many megabytes are laid out in memory advised for huge pages before they are
// filled: that must not change a value, from an aligned payload or from one that is not.
TEST(DcPayload, ColumnsOfManyMegabytesReadEveryValue) {
    // 3 << 19 is 1,572,864 values, and at 8 bytes each that is 12,582,912 bytes.
    constexpr std::size_t ROWS = std::size_t{3} << 19;  // 12 MiB a column
    std::vector<double> values(2 * ROWS);
    // Halves of this size are exact in a double and no two values are equal, so a shifted or
    // swapped element shows up in the comparison.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.5 - 7.0;
    const std::string payload = payloadOf(values);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
        const std::string buffer = std::string(offset, 'x') + payload;
        const DcDataset dataset = dcDatasetFromBinary(std::string_view(buffer).substr(offset), headerOf(2), JobInfo{});
        ASSERT_EQ(dataset.getTracks().size(), 2u);
        for (std::size_t column = 0; column < 2; ++column) {
            const auto& track = dataset.getTracks()[column];
            ASSERT_EQ(track.size(), ROWS);
            // Column 1 begins at values[ROWS], because the payload stores the columns one after
            // the other.
            EXPECT_TRUE(
                std::equal(track.begin(), track.end(), values.begin() + static_cast<std::ptrdiff_t>(column * ROWS)))
                << "column " << column << " at offset " << offset;
        }
    }
}

}  // namespace
