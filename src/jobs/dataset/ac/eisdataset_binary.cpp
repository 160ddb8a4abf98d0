#include "jobs/dataset/ac/eisdataset_binary.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "jobs/dataset/ac/table_shape.hpp"
#include "jobs/dataset/ac/wave_key.hpp"
#include "jobs/dataset/little_endian_doubles.hpp"
#include "json_common/memory/input_allowance.hpp"
#include "json_common/number_text.hpp"

namespace {

using EisTableShape::shapeTables;

using InputAllowance::addSaturated;
using InputAllowance::mulSaturated;
using InputAllowance::NO_BOUND;

constexpr std::uint64_t VALUE_BYTES = 8;

void appendValues(std::string& out, const std::vector<double>& values) {
    const std::size_t start = out.size();
    out.resize(start + values.size() * VALUE_BYTES);
    char* target = out.data() + start;
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) std::memcpy(target, values.data(), values.size() * VALUE_BYTES);
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::uint64_t bits = std::byteswap(std::bit_cast<std::uint64_t>(values[i]));
            std::memcpy(target + i * VALUE_BYTES, &bits, VALUE_BYTES);
        }
    }
}

// Walks the payload value by value: every span of values is taken from its own position, and a
// span that the payload does not hold completely stays zeros.
class PayloadCursor {
public:
    explicit PayloadCursor(std::string_view payload) : payload_(payload), values_(payload.size() / VALUE_BYTES) {}

    std::uint64_t values() const { return values_; }
    std::uint64_t position() const { return position_; }

    // The next `count` values as a list; zeros when the payload ends before them.
    void take(std::uint64_t count, std::vector<double>& out) {
        position_ = addSaturated(position_, count);
        if (count > 0 && position_ <= values_) {
            LittleEndianDoubles::assign(out, payload_.data() + (position_ - count) * VALUE_BYTES, count);
        } else {
            out.assign(count, 0.0);
        }
    }

private:
    std::string_view payload_;
    std::uint64_t values_;
    std::uint64_t position_ = 0;
};

template <class Headers>
std::uint64_t countColumns(const Headers& headers) {
    std::uint64_t n = 0;
    for (const auto& h : headers) n += h.columns.size();
    return n;
}

void takeAll(PayloadCursor& cursor, std::uint64_t rows, EisDataset::Tables& tables) {
    for (auto& table : tables) {
        for (auto& column : table) cursor.take(rows, column);
    }
}

// The size of every wave of the wave-table layout, by wave index: the largest wave_size among the
// rows of that index. Waves of size 0 take no payload room, so the row count does not bound the
// indexes: an index that skips waves still has its own wave, and dropping it would read every
// later sync path from the wrong place. Only an index at or beyond `indexBound` (or one that is
// not a number) counts as no wave: nothing in a payload could place it.
std::vector<std::uint64_t> waveSizes(const std::vector<double>& ids, const std::vector<double>* sizes,
                                     std::uint64_t indexBound) {
    std::vector<std::uint64_t> result;
    for (std::size_t row = 0; row < ids.size(); ++row) {
        const std::int64_t k = EisWaveKey::roundWaveKey(ids[row]);
        if (k < 0 || static_cast<std::uint64_t>(k) >= indexBound) continue;
        const auto index = static_cast<std::size_t>(k);
        if (index >= result.size()) result.resize(index + 1, 0);
        if (sizes != nullptr && row < sizes->size()) {
            result[index] = std::max(result[index], EisWaveKey::truncateWaveSize((*sizes)[row]));
        }
    }
    return result;
}

std::uint64_t sumOf(const std::vector<std::uint64_t>& values) {
    std::uint64_t sum = 0;
    for (const auto v : values) sum = addSaturated(sum, v);
    return sum;
}

ErrorObject contentInvalid(std::string text) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", std::move(text));
}

std::string decimal(std::uint64_t value) {
    return NumberText::fromUInt(value);
}

// What the payload does not hold reads as zeros, but only within reason. A header costs a few bytes
// per column or sync path, while a row count or a wave index in it can name billions: so all the
// reader builds beyond the header's own lists (the column values, the wave lists and their values)
// stays within the input allowance of the payload's values. A header that declares more is corrupt
// and is refused before anything is sized by it.

// Blocks 2 to 5 are written as they stand, so a column of another length would shift every value
// behind it into the wrong column on reading.
template <class Headers>
std::optional<ErrorObject> checkBlock(const EisDataset& dataset, const Headers& headers, std::string_view kind,
                                      const std::vector<double>& (EisDataset::*column)(std::size_t, std::size_t) const,
                                      std::uint64_t rows) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        for (std::size_t j = 0; j < headers[i].columns.size(); ++j) {
            const auto count = (dataset.*column)(i, j).size();
            if (count != rows) {
                return contentInvalid("EIS " + std::string(kind) + " " + decimal(i) + " column '" +
                                      headers[i].columns[j].dimension + "' has " + decimal(count) +
                                      " values but the dataset has " + decimal(rows) + " rows");
            }
        }
    }
    return std::nullopt;
}

template <class Headers>
void appendBlock(std::string& out, const EisDataset& dataset, const Headers& headers,
                 const std::vector<double>& (EisDataset::*column)(std::size_t, std::size_t) const) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        for (std::size_t j = 0; j < headers[i].columns.size(); ++j) appendValues(out, (dataset.*column)(i, j));
    }
}

}  // namespace

std::expected<EisDataset, ErrorObject> eisDatasetFromBinary(std::string_view payload, LiveDataHeaderEis&& header,
                                                            std::uint64_t number_of_rows, JobInfo&& jobInfo,
                                                            std::uint64_t protocol_version) {
    const std::int64_t waveIdColumn = EisDataset::indexOfDimension(header.columns, "wave_id");
    const std::int64_t waveSizeColumn = EisDataset::indexOfDimension(header.columns, "wave_size");

    PayloadCursor cursor(payload);
    const std::uint64_t values = cursor.values();
    const std::uint64_t columnCount = header.columns.size() + countColumns(header.impedances) +
                                      countColumns(header.paths) + countColumns(header.async_paths) +
                                      countColumns(header.potentiostats);
    std::uint64_t rows = 0;
    if (number_of_rows != 0) {
        rows = number_of_rows;
        if (!InputAllowance::fits(mulSaturated(rows, columnCount), values)) {
            return std::unexpected(contentInvalid("EIS result declares " + decimal(rows) + " rows of " +
                                                  decimal(columnCount) + " columns but its payload holds only " +
                                                  decimal(values) + " values"));
        }
    } else {
        rows = columnCount == 0 ? 0 : values / columnCount;
    }

    auto impedances = shapeTables(header.impedances);
    auto paths = shapeTables(header.paths);
    auto asyncPaths = shapeTables(header.async_paths);
    auto potentiostats = shapeTables(header.potentiostats);
    EisDataset::Columns meta(header.columns.size());
    EisDataset::Tables pathsWaves(header.paths.size());

    for (auto& column : meta) cursor.take(rows, column);
    takeAll(cursor, rows, impedances);
    takeAll(cursor, rows, paths);
    takeAll(cursor, rows, asyncPaths);
    takeAll(cursor, rows, potentiostats);

    const std::uint64_t syncPaths = header.paths.size();
    if (protocol_version - 1 > 8) {
        // Wave table: W waves per sync path, their sizes declared by the wave_id and wave_size
        // meta columns; rows with the same wave index share one wave.
        const bool hasIds = waveIdColumn != -1 && static_cast<std::size_t>(waveIdColumn) < meta.size() &&
                            !meta[static_cast<std::size_t>(waveIdColumn)].empty();
        if (hasIds) {
            const std::vector<double>* sizeColumn = nullptr;
            if (waveSizeColumn != -1 && static_cast<std::size_t>(waveSizeColumn) < meta.size()) {
                sizeColumn = &meta[static_cast<std::size_t>(waveSizeColumn)];
            }
            const auto sizes =
                waveSizes(meta[static_cast<std::size_t>(waveIdColumn)], sizeColumn, addSaturated(rows, values));
            // Every sync path gets a list for every wave index, also for the indexes no row
            // gives a size: a high index on a header of many sync paths costs lists, not values.
            const std::uint64_t waveValues = mulSaturated(sumOf(sizes), syncPaths);
            const std::uint64_t waveLists = mulSaturated(sizes.size(), syncPaths);
            const std::uint64_t slots =
                addSaturated(InputAllowance::slots(waveValues, waveLists), mulSaturated(rows, columnCount));
            if (!InputAllowance::fits(slots, values)) {
                return std::unexpected(contentInvalid("EIS result declares " + decimal(sizes.size()) + " waves of " +
                                                      decimal(sumOf(sizes)) + " values in all on each of " +
                                                      decimal(syncPaths) + " sync paths but its payload holds only " +
                                                      decimal(values) + " values"));
            }
            for (auto& list : pathsWaves) {
                list.resize(sizes.size());
                for (std::size_t k = 0; k < sizes.size(); ++k) cursor.take(sizes[k], list[k]);
            }
        }
    } else {
        // One wave per row and sync path, all of the length the rest of the payload allows.
        const std::uint64_t waves = mulSaturated(syncPaths, rows);
        const std::uint64_t position = cursor.position();
        if (syncPaths > 0 && rows > 0 && position <= values && values - position >= waves) {
            const std::uint64_t length = (values - position) / waves;
            for (auto& list : pathsWaves) {
                list.resize(rows);
                for (auto& wave : list) cursor.take(length, wave);
            }
        }
    }

    return EisDataset(std::move(header), std::move(impedances), std::move(paths), std::move(pathsWaves),
                      std::move(asyncPaths), std::move(potentiostats), std::move(meta), std::move(jobInfo));
}

std::expected<EisBinaryResult, ErrorObject> eisDatasetToBinary(const EisDataset& dataset) {
    const LiveDataHeaderEis& header = dataset.getHeader();
    const std::uint64_t rows = dataset.getRowCount();

    std::vector<ColumnHeader> metaHeaders = header.columns;
    std::vector<const std::vector<double>*> metaColumns;
    metaColumns.reserve(metaHeaders.size() + 2);
    for (std::size_t j = 0; j < metaHeaders.size(); ++j) metaColumns.push_back(&dataset.getMetaColumn(j));

    bool hasWaves = false;
    for (std::size_t p = 0; p < header.paths.size(); ++p) hasWaves = hasWaves || !dataset.getPathWaves(p).empty();

    std::vector<double> madeIds;
    std::vector<double> madeSizes;
    const bool lacksWaveColumns = EisDataset::indexOfDimension(header.columns, "wave_id") < 0 ||
                                  EisDataset::indexOfDimension(header.columns, "wave_size") < 0;
    if (lacksWaveColumns && hasWaves) {
        madeIds.reserve(rows);
        madeSizes.reserve(rows);
        for (std::uint64_t r = 0; r < rows; ++r) {
            madeIds.push_back(static_cast<double>(dataset.getWaveIdForRow(r)));
            madeSizes.push_back(static_cast<double>(dataset.getWaveForRow(0, r).size()));
        }
        metaHeaders.push_back(ColumnHeader("wave_id", "", ""));
        metaHeaders.push_back(ColumnHeader("wave_size", "", ""));
        metaColumns.push_back(&madeIds);
        metaColumns.push_back(&madeSizes);
    }

    for (std::size_t j = 0; j < metaColumns.size(); ++j) {
        if (metaColumns[j]->size() != rows) {
            return std::unexpected(contentInvalid("EIS meta column '" + metaHeaders[j].dimension + "' has " +
                                                  decimal(metaColumns[j]->size()) + " values but the dataset has " +
                                                  decimal(rows) + " rows"));
        }
    }
    if (auto e = checkBlock(dataset, header.impedances, "impedance", &EisDataset::getImpedancesMetaData, rows)) {
        return std::unexpected(std::move(*e));
    }
    if (auto e = checkBlock(dataset, header.paths, "sync path", &EisDataset::getPathMetaData, rows)) {
        return std::unexpected(std::move(*e));
    }
    if (auto e = checkBlock(dataset, header.async_paths, "async path", &EisDataset::getAsyncPathData, rows)) {
        return std::unexpected(std::move(*e));
    }
    if (auto e =
            checkBlock(dataset, header.potentiostats, "potentiostat", &EisDataset::getPotentiostatsMetaData, rows)) {
        return std::unexpected(std::move(*e));
    }

    std::vector<std::uint64_t> sizes;
    const std::int64_t idColumn = EisDataset::indexOfDimension(metaHeaders, "wave_id");
    const std::int64_t sizeColumn = EisDataset::indexOfDimension(metaHeaders, "wave_size");
    if (idColumn >= 0 && sizeColumn >= 0 && hasWaves) {
        const std::vector<double>& ids = *metaColumns[static_cast<std::size_t>(idColumn)];
        // The declared count is compared before anything is sized by it: a wave id far beyond the
        // waves the dataset holds must give the error, not an allocation.
        std::int64_t largest = -1;
        for (const double id : ids) largest = std::max(largest, EisWaveKey::roundWaveKey(id));
        const auto declared = static_cast<std::uint64_t>(largest + 1);
        for (std::size_t p = 0; p < header.paths.size(); ++p) {
            const auto& waves = dataset.getPathWaves(p);
            if (waves.size() != declared) {
                return std::unexpected(contentInvalid("sync path " + decimal(p) + " holds " + decimal(waves.size()) +
                                                      " waves but the meta columns declare " + decimal(declared)));
            }
            if (p == 0) sizes = waveSizes(ids, metaColumns[static_cast<std::size_t>(sizeColumn)], NO_BOUND);
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                if (waves[k].size() != sizes[k]) {
                    return std::unexpected(contentInvalid("wave " + decimal(k) + " of sync path " + decimal(p) +
                                                          " has " + decimal(waves[k].size()) +
                                                          " samples but wave_size declares " + decimal(sizes[k])));
                }
            }
        }
    }

    EisBinaryResult result;
    const std::uint64_t columnValues =
        (metaColumns.size() + countColumns(header.impedances) + countColumns(header.paths) +
         countColumns(header.async_paths) + countColumns(header.potentiostats)) *
        rows;
    result.payload.reserve((columnValues + header.paths.size() * sumOf(sizes)) * VALUE_BYTES);
    for (const auto* column : metaColumns) appendValues(result.payload, *column);
    appendBlock(result.payload, dataset, header.impedances, &EisDataset::getImpedancesMetaData);
    appendBlock(result.payload, dataset, header.paths, &EisDataset::getPathMetaData);
    appendBlock(result.payload, dataset, header.async_paths, &EisDataset::getAsyncPathData);
    appendBlock(result.payload, dataset, header.potentiostats, &EisDataset::getPotentiostatsMetaData);
    for (std::size_t p = 0; p < header.paths.size(); ++p) {
        const auto& waves = dataset.getPathWaves(p);
        for (std::size_t k = 0; k < sizes.size(); ++k) appendValues(result.payload, waves[k]);
    }

    result.header = header;
    result.header.columns = std::move(metaHeaders);
    result.number_of_rows = rows;
    return result;
}
