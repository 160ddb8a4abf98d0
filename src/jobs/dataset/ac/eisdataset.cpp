/*
 * Holds an impedance dataset as column tables described by a header, and answers lookups by index
 * or by dimension name. The constructor takes the tables over, caches the positions of well-known
 * columns, adds wave columns where they can be derived, and builds the helper objects last because
 * these refer into the tables. Column accessors return references and fall back to shared empty
 * vectors, so an absent column reads as an empty one. Index lookups report a miss as -1. Whether
 * tables and header fit together is not checked on construction but by hasConsistentShape.
 */
#include "jobs/dataset/ac/eisdataset.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "jobs/dataset/ac/wave_key.hpp"

// Constant-initialised, so every caller sees them from the very start of the program.
constinit const std::vector<double> EisDataset::EMPTY_TRACK{};
// The accessors hand these out by reference, so they have to outlive every dataset.
constinit const std::vector<std::vector<double>> EisDataset::EMPTY_TRACKWAVE{};
constinit const std::vector<std::complex<double>> EisDataset::EMPTY_COMPLEX_TRACK{};

EisDataset::EisDataset() : DataSet(JobInfo{}) {}

EisDataset::EisDataset(JobInfo&& jobInfo) : DataSet(std::move(jobInfo)) {}

EisDataset::EisDataset(LiveDataHeaderEis&& header, Tables&& impedances, Tables&& paths, Tables&& paths_waves,
                       Tables&& async_paths, Tables&& potentiostats, Columns&& meta, JobInfo&& jobInfo)
    : DataSet(std::move(jobInfo)),
      header(std::move(header)),
      impedances(std::move(impedances)),
      paths(std::move(paths)),
      paths_waves(std::move(paths_waves)),
      async_paths(std::move(async_paths)),
      potentiostats(std::move(potentiostats)),
      meta(std::move(meta)) {
    // this-> is needed: plain meta names the parameter, which has already been moved from. The
    // first meta column sets the row count for the whole dataset.
    rowCount = this->meta.empty() ? 0 : this->meta.front().size();
    // The order matters. addWaveColumns looks at the cached wave indexes to decide whether to act,
    // and the helper objects must see the meta table in its final place.
    findCachedColumns();
    addWaveColumns();
    createHelperObjects();
}

EisDataset::EisDataset(const EisDataset& other) : DataSet(other) {
    copyDataFrom(other);
    // The helpers are rebuilt rather than copied, since those of the other dataset refer into its
    // own tables.
    createHelperObjects();
}

EisDataset::EisDataset(EisDataset&& other) = default;

EisDataset& EisDataset::operator=(const EisDataset& other) {
    if (this != &other) {
        // Copying into a temporary first means that a copy which throws leaves this dataset as it
        // was.
        EisDataset copy(other);
        *this = std::move(copy);
    }
    return *this;
}

EisDataset& EisDataset::operator=(EisDataset&& other) = default;

EisDataset::~EisDataset() = default;

// Copies tables and cached indexes but no helper objects; the caller must run createHelperObjects
// afterwards. A new data member has to be added here as well, or copies will silently lack it.
void EisDataset::copyDataFrom(const EisDataset& other) {
    header = other.header;
    rowCount = other.rowCount;
    impedances = other.impedances;
    paths = other.paths;
    paths_waves = other.paths_waves;
    async_paths = other.async_paths;
    potentiostats = other.potentiostats;
    meta = other.meta;
    waveIndexByKey = other.waveIndexByKey;
    frequencyColumn = other.frequencyColumn;
    periodsColumn = other.periodsColumn;
    timeColumn = other.timeColumn;
    waveIdColumn = other.waveIdColumn;
    waveSizeColumn = other.waveSizeColumn;
    impedanceModulusColumn = other.impedanceModulusColumn;
    phaseColumn = other.phaseColumn;
    pathDcColumn = other.pathDcColumn;
}

// The names are matched exactly. The two impedance positions come from the first impedance header
// and are then used for every impedance, so all impedances are expected to share one column
// layout.
void EisDataset::findCachedColumns() {
    frequencyColumn = findIndexOfColumInMeta("frequency");
    periodsColumn = findIndexOfColumInMeta("periods");
    timeColumn = findIndexOfColumInMeta("time");
    waveIdColumn = findIndexOfColumInMeta("wave_id");
    waveSizeColumn = findIndexOfColumInMeta("wave_size");
    impedanceModulusColumn = findIndexOfColumInImpedance("|impedance|");
    phaseColumn = findIndexOfColumInImpedance("phase");
    // The DC value is taken from the first column of a path by position, not by name.
    pathDcColumn = 0;
}

std::size_t EisDataset::getRowCount() const {
    return rowCount;
}

DatasetInfo EisDataset::getInfo() const {
    DatasetInfo info;
    info.type = DatasetType::AC;
    info.job_type = header.measurement_type;
    info.job_type_short = header.measurement_type_short;
    info.num_rows = getRowCount();
    // NaN marks a dataset without a time, which keeps it apart from one that starts at 0.
    info.first_time_value = std::numeric_limits<double>::quiet_NaN();
    if (timeColumn != -1) {
        // at() throws std::out_of_range if the header names a time column that the meta table does
        // not hold.
        const auto& times = meta.at(static_cast<std::size_t>(timeColumn));
        if (!times.empty()) info.first_time_value = times.front();
    }
    info.jobInfo = getJobInfo();
    return info;
}

// ---- header and tables --------------------------------------------------------------------------

const std::vector<ColumnHeader>& EisDataset::getMetaDataHeader() const {
    return header.columns;
}
const std::vector<ImpedanceDataHeader>& EisDataset::getImpedancesHeaders() const {
    return header.impedances;
}
const std::vector<PathDataHeader>& EisDataset::getPathsDataHeaders() const {
    return header.paths;
}
const std::vector<PathDataHeader>& EisDataset::getAsyncPathsDataHeaders() const {
    return header.async_paths;
}
const std::vector<PotentiostatDataHeader>& EisDataset::getPotentiostatsDataHeaders() const {
    return header.potentiostats;
}

namespace {

// Both indexes are checked, the entry first because the second test reads tables[entry]. The
// reference points into the dataset and is valid only as long as that table is unchanged.
const std::vector<double>& columnOrEmpty(const EisDataset::Tables& tables, std::size_t entry, std::size_t column) {
    if (entry >= tables.size() || column >= tables[entry].size()) return EisDataset::EMPTY_TRACK;
    return tables[entry][column];
}

}  // namespace

const std::vector<double>& EisDataset::getMetaColumn(std::size_t column) const {
    return column < meta.size() ? meta[column] : EMPTY_TRACK;
}

const std::vector<double>& EisDataset::getImpedancesMetaData(std::size_t impedance, std::size_t column) const {
    return columnOrEmpty(impedances, impedance, column);
}

const std::vector<double>& EisDataset::getPathMetaData(std::size_t path, std::size_t column) const {
    return columnOrEmpty(paths, path, column);
}

const std::vector<double>& EisDataset::getAsyncPathData(std::size_t path, std::size_t column) const {
    return columnOrEmpty(async_paths, path, column);
}

const std::vector<double>& EisDataset::getPotentiostatsMetaData(std::size_t potentiostat, std::size_t column) const {
    return columnOrEmpty(potentiostats, potentiostat, column);
}

const std::vector<double>& EisDataset::getPathDcValues(std::size_t path) const {
    return columnOrEmpty(paths, path, static_cast<std::size_t>(pathDcColumn));
}

const EisDataset::TrackWave& EisDataset::getPathWaves(std::size_t path) const {
    return path < paths_waves.size() ? paths_waves[path] : EMPTY_TRACKWAVE;
}

// Takes the signed cached indexes. The test for negative values must precede the cast, which would
// turn -1 into a huge position.
const std::vector<double>& EisDataset::metaColumnAt(std::int64_t column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= meta.size()) return EMPTY_TRACK;
    return meta[static_cast<std::size_t>(column)];
}

const std::vector<double>& EisDataset::getFrequencies() const {
    return metaColumnAt(frequencyColumn);
}
const std::vector<double>& EisDataset::getPeriods() const {
    return metaColumnAt(periodsColumn);
}
const std::vector<double>& EisDataset::getTimes() const {
    return metaColumnAt(timeColumn);
}
const std::vector<double>& EisDataset::getWaveIds() const {
    return metaColumnAt(waveIdColumn);
}
const std::vector<double>& EisDataset::getWaveSizes() const {
    return metaColumnAt(waveSizeColumn);
}

// Gives the position of a row's wave within a path's wave list. Without an id column, or for a row
// past its end, the row number itself serves, which suits data with one wave per row.
std::int64_t EisDataset::getWaveIdForRow(std::size_t row) const {
    if (waveIdColumn < 0 || static_cast<std::size_t>(waveIdColumn) >= meta.size()) {
        return static_cast<std::int64_t>(row);
    }
    const auto& ids = meta[static_cast<std::size_t>(waveIdColumn)];
    if (row >= ids.size()) return static_cast<std::int64_t>(row);
    return EisWaveKey::roundWaveKey(ids[row]);
}

const std::vector<double>& EisDataset::getWaveForRow(std::size_t path, std::size_t row) const {
    if (path >= paths_waves.size()) return EMPTY_TRACK;
    const auto& waves = paths_waves[path];
    const std::int64_t wave = getWaveIdForRow(row);
    // Rows without a wave carry the id -1 and end here, as do ids beyond the waves stored for this
    // path.
    if (wave < 0 || static_cast<std::uint64_t>(wave) >= waves.size()) return EMPTY_TRACK;
    return waves[static_cast<std::size_t>(wave)];
}

// Turns modulus and phase into complex numbers, one per row. The result is returned by value
// because the dataset stores only the polar form; it is empty if the impedance or either column is
// absent.
std::vector<std::complex<double>> EisDataset::getImpedances(std::size_t impedance) const {
    std::vector<std::complex<double>> result;
    if (impedance >= impedances.size() || impedanceModulusColumn == -1 || phaseColumn == -1) return result;
    const auto& table = impedances[impedance];
    if (static_cast<std::size_t>(impedanceModulusColumn) >= table.size() ||
        static_cast<std::size_t>(phaseColumn) >= table.size()) {
        return result;
    }
    const auto& modulus = table[static_cast<std::size_t>(impedanceModulusColumn)];
    const auto& phase = table[static_cast<std::size_t>(phaseColumn)];
    result.reserve(rowCount);
    // Columns of unequal length are cut to the shorter one, so no read goes past an end.
    const std::size_t rows = std::min(modulus.size(), phase.size());
    for (std::size_t r = 0; r < rows; ++r) {
        // The phase is used in radians: modulus 2 with phase 0 gives (2, 0), and with phase pi/2
        // about (0, 2).
        result.emplace_back(modulus[r] * std::cos(phase[r]), modulus[r] * std::sin(phase[r]));
    }
    return result;
}

// ---- lookups ------------------------------------------------------------------------------------

namespace {

// Two columns are the same only if dimension, unit and urn all agree; a lookup by dimension alone
// is looser.
bool sameColumn(const ColumnHeader& a, const ColumnHeader& b) {
    return a.dimension == b.dimension && a.unit == b.unit && a.urn == b.urn;
}

// Compares position by position, so the same columns in another order do not match.
bool sameColumns(const std::vector<ColumnHeader>& a, const std::vector<ColumnHeader>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameColumn(a[i], b[i])) return false;
    }
    return true;
}

// Shared search behind the index lookups. The first match wins where there are duplicates, and an
// empty list gives -1.
template <class List, class Match>
std::int64_t firstIndex(const List& list, Match&& match) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (match(list[i])) return static_cast<std::int64_t>(i);
    }
    return -1;
}

}  // namespace

std::int64_t EisDataset::indexOf(const std::vector<ColumnHeader>& columns, const ColumnHeader& column) {
    return firstIndex(columns, [&](const ColumnHeader& c) { return sameColumn(c, column); });
}

std::int64_t EisDataset::indexOfDimension(const std::vector<ColumnHeader>& columns, std::string_view dimension) {
    return firstIndex(columns, [&](const ColumnHeader& c) { return c.dimension == dimension; });
}

std::int64_t EisDataset::indexOfColumnHeaderInHeaderVector(const ColumnHeader& column,
                                                           const std::vector<ColumnHeader>& columns) {
    return indexOf(columns, column);
}

// The uri alone is not enough: a path with the same uri but different columns is passed over.
std::int64_t EisDataset::indexOfDataHeaderWithUriInHeaderVector(const PathDataHeader& path,
                                                                const std::vector<PathDataHeader>& paths) {
    return firstIndex(
        paths, [&](const PathDataHeader& p) { return p.uri == path.uri && sameColumns(p.columns, path.columns); });
}

// An impedance is identified by its numerator and denominator; its columns play no part.
std::int64_t EisDataset::indexOfImpedance(const ImpedanceDataHeader& impedance) const {
    return firstIndex(header.impedances, [&](const ImpedanceDataHeader& i) {
        return i.numerator == impedance.numerator && i.denominator == impedance.denominator;
    });
}

// Compares only the dimension of each path's DC column, which is its first. Every path examined
// needs at least one column, since at() throws std::out_of_range otherwise.
std::int64_t EisDataset::indexOfPathDimension(std::string_view dimension) const {
    return firstIndex(header.paths, [&](const PathDataHeader& p) {
        return p.columns.at(static_cast<std::size_t>(pathDcColumn)).dimension == dimension;
    });
}

std::int64_t EisDataset::indexOfAsyncPathDimension(std::string_view dimension) const {
    return firstIndex(header.async_paths, [&](const PathDataHeader& p) {
        return p.columns.at(static_cast<std::size_t>(pathDcColumn)).dimension == dimension;
    });
}

std::int64_t EisDataset::findIndexOfColumInMeta(std::string_view dimension) const {
    return indexOfDimension(header.columns, dimension);
}

// Only the first impedance is searched, so the index holds for the others only if their columns
// are laid out alike. The path and potentiostat lookups below work the same way.
std::int64_t EisDataset::findIndexOfColumInImpedance(std::string_view dimension) const {
    return header.impedances.empty() ? -1 : indexOfDimension(header.impedances.front().columns, dimension);
}

std::int64_t EisDataset::findIndexOfColumInPath(std::string_view dimension) const {
    return header.paths.empty() ? -1 : indexOfDimension(header.paths.front().columns, dimension);
}

std::int64_t EisDataset::findIndexOfColumInPotentiostat(std::string_view dimension) const {
    return header.potentiostats.empty() ? -1 : indexOfDimension(header.potentiostats.front().columns, dimension);
}

// ---- shape and wave columns ---------------------------------------------------------------------

namespace {

// Tests for at least as many tables and columns as the headers announce; surplus ones are
// accepted. Row counts are left to everyColumnHolds.
template <class Headers>
bool coversHeaders(const EisDataset::Tables& tables, const Headers& headers) {
    if (tables.size() < headers.size()) return false;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (tables[i].size() < headers[i].columns.size()) return false;
    }
    return true;
}

// Demands exactly this many rows, in surplus columns too. With no tables it is true.
bool everyColumnHolds(const EisDataset::Tables& tables, std::size_t rows) {
    for (const auto& table : tables) {
        for (const auto& column : table) {
            if (column.size() != rows) return false;
        }
    }
    return true;
}

}  // namespace

// Checks first that every announced column exists, then that the columns have equal length. Once
// it returns true, a row below rowCount and a column named by the header can be read from the
// tables without further checks.
bool EisDataset::hasConsistentShape() const {
    if (meta.size() < header.columns.size()) return false;
    if (!coversHeaders(impedances, header.impedances)) return false;
    if (!coversHeaders(paths, header.paths)) return false;
    if (paths_waves.size() < header.paths.size()) return false;
    if (!coversHeaders(async_paths, header.async_paths)) return false;
    if (!coversHeaders(potentiostats, header.potentiostats)) return false;
    for (const auto& column : meta) {
        if (column.size() != rowCount) return false;
    }
    if (!everyColumnHolds(impedances, rowCount) || !everyColumnHolds(paths, rowCount) ||
        !everyColumnHolds(async_paths, rowCount) || !everyColumnHolds(potentiostats, rowCount)) {
        return false;
    }
    for (const auto& waves : paths_waves) {
        // Fewer waves than rows are allowed, because later rows may have none; more would leave
        // waves that belong to no row.
        if (waves.size() > rowCount) return false;
    }
    return true;
}

void EisDataset::synthesizeWaveColumns() {
    // New meta columns may move the meta table, and the views refer into it.
    if (addWaveColumns()) createHelperObjects();
}

// Derives wave_id and wave_size from the first path that has waves and returns whether it added
// them. With three rows and two waves of 1024 and 512 samples, the ids become 0, 1, -1 and the
// sizes 1024, 512, 0. If either column already exists nothing is added, so repeated calls do no
// harm.
bool EisDataset::addWaveColumns() {
    if (waveIdColumn >= 0 || waveSizeColumn >= 0) return false;
    const TrackWave* firstWaves = nullptr;
    for (const auto& waves : paths_waves) {
        if (!waves.empty()) {
            firstWaves = &waves;
            break;
        }
    }
    if (firstWaves == nullptr) return false;
    // The new columns go to the end of both lists, so header and table must be equally long
    // beforehand, or the cached indexes would point at the wrong meta column.
    if (meta.size() != header.columns.size()) return false;

    const std::size_t rows = rowCount;
    // Limits the loop to rows that have a wave; the remaining ones keep the -1 and 0 they were
    // filled with.
    const std::size_t withWave = std::min(rows, firstWaves->size());
    std::vector<double> ids(rows, -1.0);
    std::vector<double> sizes(rows, 0.0);
    for (std::size_t r = 0; r < withWave; ++r) {
        ids[r] = static_cast<double>(r);
        sizes[r] = static_cast<double>((*firstWaves)[r].size());
    }

    // Header entries and data columns must be appended in the same order, id before size, as one
    // index serves both lists.
    header.columns.push_back(ColumnHeader("wave_id", "", ""));
    waveIdColumn = static_cast<std::int64_t>(header.columns.size() - 1);
    header.columns.push_back(ColumnHeader("wave_size", "", ""));
    waveSizeColumn = static_cast<std::int64_t>(header.columns.size() - 1);
    meta.push_back(std::move(ids));
    meta.push_back(std::move(sizes));
    return true;
}
