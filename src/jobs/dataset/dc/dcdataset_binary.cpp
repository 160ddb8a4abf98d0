/*
 * Converts DC tables between per-column tracks and one flat block of bytes, and checks whether a
 * byte count fits a table shape. Reading and writing use the same layout, with column i starting
 * at i x rows x 8 bytes, so a change to one side must be made to the other. The shape check works
 * on counts alone and is not called by the decoder here, which takes whatever whole rows the
 * payload holds. Both the check and the encoder report a mismatch as an error value instead of
 * throwing it.
 */
#include "jobs/dataset/dc/dcdataset_binary.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "jobs/dataset/little_endian_doubles.hpp"
#include "json_common/number_text.hpp"

namespace {

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "the payload holds IEEE 754 binary64");

void writeLittleEndian(const double* values, std::size_t count, char* out) {
    // An empty track's data() may be null, which memcpy must not be given.
    if (count == 0) {
        return;
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto swapped = std::byteswap(std::bit_cast<std::uint64_t>(values[i]));
            std::memcpy(out + i * sizeof(double), &swapped, sizeof(double));
        }
    } else {
        std::memcpy(out, values, count * sizeof(double));
    }
}

ErrorObject contentError(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", reason);
}

std::string decimal(std::uint64_t value) {
    return NumberText::fromUInt(value);
}

}  // namespace

std::optional<ErrorObject> dcPayloadMisfit(std::uint64_t payloadBytes, std::uint64_t columns,
                                           std::uint64_t declaredRows) {
    std::uint64_t rowBytes = 0;
    // A row size too large for 64 bits becomes 0 and is treated like a table without columns: only
    // an empty payload fits.
    if (__builtin_mul_overflow(columns, std::uint64_t{sizeof(double)}, &rowBytes)) rowBytes = 0;
    if (declaredRows != 0) {
        std::uint64_t expected = 0;
        // The overflow test has to come first: 2^61 rows of one column would wrap to 0 bytes and
        // match an empty payload.
        if (__builtin_mul_overflow(declaredRows, rowBytes, &expected) || expected != payloadBytes) {
            return contentError("DC payload of " + decimal(payloadBytes) + " bytes does not hold the declared " +
                                decimal(declaredRows) + " rows of " + decimal(columns) + " columns");
        }
        return std::nullopt;
    }
    // Testing for 0 first avoids a modulo by zero. With 2 columns a row is 16 bytes, so 48 bytes
    // pass as 3 rows and 40 are refused.
    if (rowBytes == 0 ? payloadBytes != 0 : payloadBytes % rowBytes != 0) {
        return contentError("DC payload of " + decimal(payloadBytes) + " bytes is not a whole number of rows of " +
                            decimal(columns) + " columns");
    }
    return std::nullopt;
}

DcDataset dcDatasetFromBinary(std::string_view payload, LiveDataHeader&& header, JobInfo&& jobInfo) {
    const std::size_t columns = header.columns.size();
    DcDataset::Tracks tracks;
    if (columns > 0) {
        // Divided step by step: the row count can never exceed what the payload holds.
        const std::size_t rows = payload.size() / sizeof(double) / columns;
        tracks.resize(columns);
        for (std::size_t i = 0; i < columns; ++i) {
            // For 50 bytes and 2 columns, rows is 50 / 8 / 2 = 3, column 1 starts at byte 24 and
            // the last 2 bytes stay unread.
            LittleEndianDoubles::assign(tracks[i], payload.data() + i * rows * sizeof(double), rows);
        }
    }
    return DcDataset(std::move(header), std::move(tracks), std::move(jobInfo));
}

std::expected<std::string, ErrorObject> dcDatasetToBinary(const DcDataset& dataset) {
    const auto& tracks = dataset.getTracks();
    if (tracks.empty()) {
        return std::string();
    }
    const std::size_t rows = tracks.front().size();
    // Equal lengths are what let the loop below copy the same number of values from each track
    // without reading past its end.
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        if (tracks[i].size() != rows) {
            return std::unexpected(ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                                               "DC column " + NumberText::fromUInt(i) + " has " +
                                                   NumberText::fromUInt(tracks[i].size()) +
                                                   " values but column 0 has " + NumberText::fromUInt(rows) +
                                                   " - a ragged dataset cannot be written as a flat binary table"));
        }
    }
    std::string payload(tracks.size() * rows * sizeof(double), '\0');
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        writeLittleEndian(tracks[i].data(), rows, payload.data() + i * rows * sizeof(double));
    }
    return payload;
}
