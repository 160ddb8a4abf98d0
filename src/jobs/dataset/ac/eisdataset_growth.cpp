/*
 * Grows a dataset in place, either by one live row or by the rows of another dataset. A live row
 * is pushed value by value to the column ends, and tables widen when the row brings more than they
 * hold. A whole dataset is first checked against ours and then added column by column, so a
 * refused append leaves the data as it was. Both ways store a wave once per path list and let the
 * wave id column hold its index in those lists. The views refer to the column vectors, so
 * createHelperObjects has to run once columns may have moved.
 */
#include <algorithm>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis.hpp"
#include "jobs/dataset/ac/wave_key.hpp"
#include "json_common/logging/diagnostic_line.hpp"

namespace {

// Appends one value per column of each entry, lengthening the table list and the column lists
// when the row has more; `grown` tells the caller that columns may have moved.
void appendRowValues(EisDataset::Tables& tables, const std::vector<std::vector<double>>& values, bool& grown) {
    if (tables.size() < values.size()) {
        tables.resize(values.size());
        grown = true;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto& table = tables[i];
        const auto& row = values[i];
        // Resizing can relocate the column vectors that the views refer to. The push_back below
        // moves only a column's values, so an ordinary row leaves the views valid and needs no
        // rebuild.
        if (table.size() < row.size()) {
            table.resize(row.size());
            grown = true;
        }
        for (std::size_t j = 0; j < row.size(); ++j) table[j].push_back(row[j]);
    }
}

// Position counts here: the same columns in another order are not the same.
bool sameColumns(const std::vector<ColumnHeader>& a, const std::vector<ColumnHeader>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].dimension != b[i].dimension || a[i].unit != b[i].unit || a[i].urn != b[i].urn) return false;
    }
    return true;
}

bool sameImpedance(const ImpedanceDataHeader& a, const ImpedanceDataHeader& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

template <class Header>
bool sameEntry(const Header& a, const Header& b) {
    return a.uri == b.uri && sameColumns(a.columns, b.columns);
}

// Being no template, this overload wins for impedances. It leaves their columns out, so two
// impedances with the same numerator and denominator but different columns still match here, and
// it is left to fitsForAppend to compare the columns.
bool sameEntry(const ImpedanceDataHeader& a, const ImpedanceDataHeader& b) {
    return sameImpedance(a, b);
}

template <class Header>
bool sameLists(const std::vector<Header>& a, const std::vector<Header>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameEntry(a[i], b[i])) return false;
    }
    return true;
}

// Index of the first entry of `list` that denotes the same thing as `entry`, -1 when none does.
template <class Header>
std::int64_t counterpart(const Header& entry, const std::vector<Header>& list) {
    // When the list repeats an entry, the first one is the counterpart of all its equals.
    for (std::size_t j = 0; j < list.size(); ++j) {
        if (sameEntry(entry, list[j])) return static_cast<std::int64_t>(j);
    }
    return -1;
}

// Every column of every entry of `ours` has an equal column in its counterpart among `theirs`.
template <class Header>
bool columnsHaveCounterparts(const std::vector<Header>& ours, const std::vector<Header>& theirs) {
    // The check runs one way: a column that only `theirs` has does not matter, and appendTables
    // leaves it out.
    for (const auto& entry : ours) {
        const auto j = counterpart(entry, theirs);
        if (j < 0) return false;
        for (const auto& column : entry.columns) {
            if (EisDataset::indexOf(theirs[static_cast<std::size_t>(j)].columns, column) < 0) return false;
        }
    }
    return true;
}

// Extends each of our tables by its counterpart's columns, column by matching column header.
// Callers check beforehand that every counterpart and column exists.
template <class Header>
void appendTables(EisDataset::Tables& ours, const std::vector<Header>& ourHeaders, const EisDataset::Tables& theirs,
                  const std::vector<Header>& theirHeaders) {
    for (std::size_t i = 0; i < ourHeaders.size(); ++i) {
        // A missing counterpart would turn -1 into a huge index here, and so would a missing
        // column below, which is why fitsForAppend has to succeed first.
        const auto j = static_cast<std::size_t>(counterpart(ourHeaders[i], theirHeaders));
        const auto& columns = ourHeaders[i].columns;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const auto m = static_cast<std::size_t>(EisDataset::indexOf(theirHeaders[j].columns, columns[k]));
            const auto& source = theirs[j][m];
            auto& target = ours[i][k];
            target.insert(target.end(), source.begin(), source.end());
        }
    }
}

}  // namespace

// Adds one live row. The wave has to be settled before the meta values are written, because the
// wave id column receives the wave's index instead of the key that was sent.
void EisDataset::appendDataRow(const LiveDataRowEis& row) {
    bool grown = false;
    appendRowValues(impedances, row.getImpedances(), grown);
    appendRowValues(paths, row.getPaths(), grown);

    const auto& values = row.getMeta();
    // Without a wave id in the row the key is the number of keys known so far, so a row with a
    // wave gets a fresh key: 0 for the first wave, 1 for the second.
    std::int64_t key = static_cast<std::int64_t>(waveIndexByKey.size());
    if (waveIdColumn >= 0 && static_cast<std::size_t>(waveIdColumn) < values.size()) {
        key = EisWaveKey::roundWaveKey(values[static_cast<std::size_t>(waveIdColumn)]);
    }

    const auto& rowWaves = row.getPathsWaves();
    if (paths_waves.size() < rowWaves.size()) {
        paths_waves.resize(rowWaves.size());
        grown = true;
    }

    // -1 stands for no wave. It remains when the key is negative, or when the key is new and the
    // row brings no wave values.
    std::int64_t wave = -1;
    if (key >= 0) {
        // A known key settles the index without looking at the row's waves, so later rows may
        // repeat the key and leave the waves out.
        if (const auto known = waveIndexByKey.find(key); known != waveIndexByKey.end()) {
            wave = known->second;
        } else if (std::any_of(rowWaves.begin(), rowWaves.end(), [](const auto& w) { return !w.empty(); })) {
            // The new wave goes behind every wave already stored, whoever stored it (a reader, a
            // constructor, append), and every list gets an entry so that one index means the same
            // wave on every path.
            std::size_t length = 0;
            // With lists of lengths 2 and 0, the second one is padded to 2, both then receive
            // their entry at position 2, and 2 becomes the wave's index.
            for (const auto& list : paths_waves) length = std::max(length, list.size());
            for (std::size_t p = 0; p < paths_waves.size(); ++p) {
                auto& list = paths_waves[p];
                list.resize(length);
                list.push_back(p < rowWaves.size() ? rowWaves[p] : std::vector<double>{});
            }
            wave = static_cast<std::int64_t>(length);
            waveIndexByKey.emplace(key, wave);
        }
    }

    appendRowValues(async_paths, row.getAsyncPaths(), grown);
    appendRowValues(potentiostats, row.getPotentiostats(), grown);

    if (meta.size() < values.size()) {
        meta.resize(values.size());
        grown = true;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool isWaveId = waveIdColumn >= 0 && i == static_cast<std::size_t>(waveIdColumn);
        // If key 17 belongs to the third stored wave, the column receives 2 and not 17.
        meta[i].push_back(isWaveId ? static_cast<double>(wave) : values[i]);
    }
    // The first meta column defines the row count, so a row without meta values does not raise it.
    if (!meta.empty()) rowCount = meta.front().size();

    if (grown) createHelperObjects();
}

// Returns true only when the other's rows have been taken over.
bool EisDataset::append(const EisDataset& other, double timeOffset) {
    if (&other == this) {
        // Appending reads the other's tables while it extends ours: read from a snapshot.
        const EisDataset snapshot(other);
        return appendDataset(snapshot, timeOffset);
    }
    return appendDataset(other, timeOffset);
}

// Each of our columns, meta columns included, must exist in the other dataset. Its additional
// columns are no obstacle.
bool EisDataset::fitsForAppend(const EisDataset& other) const {
    for (const auto& column : header.columns) {
        if (indexOf(other.header.columns, column) < 0) return false;
    }
    return columnsHaveCounterparts(header.impedances, other.header.impedances) &&
           columnsHaveCounterparts(header.paths, other.header.paths) &&
           columnsHaveCounterparts(header.async_paths, other.header.async_paths) &&
           columnsHaveCounterparts(header.potentiostats, other.header.potentiostats);
}

// Works in the order check, extend, correct. Each refusal comes before the first change to the
// data, and each way out rebuilds the views.
bool EisDataset::appendDataset(const EisDataset& other, double timeOffset) {
    if (other.rowCount == 0 || other.meta.empty()) {
        createHelperObjects();
        return false;
    }

    // The lists must agree entry by entry in the same order. Meta columns are not compared here
    // but in fitsForAppend.
    const bool compatible = sameLists(header.impedances, other.header.impedances) &&
                            sameLists(header.paths, other.header.paths) &&
                            sameLists(header.async_paths, other.header.async_paths) &&
                            sameLists(header.potentiostats, other.header.potentiostats);
    if (!compatible) {
        if (getRowCount() != 0) {
            createHelperObjects();
            return false;
        }
        // An empty receiver becomes the other dataset as a whole.
        DataSet::operator=(other);
        // Times and wave ids come over unshifted in this case, and timeOffset is not used, as
        // there are no rows of ours to continue from.
        copyDataFrom(other);
        createHelperObjects();
        return true;
    }

    if (!hasConsistentShape() || !other.hasConsistentShape()) {
        DiagnosticLine::standardError() << "cannot append: the data does not have the shape its header describes"
                                        << std::endl;
        createHelperObjects();
        return false;
    }
    // Every column we hold needs its counterpart before anything changes; a half-extended dataset
    // would no longer have the shape its header describes.
    if (!fitsForAppend(other)) {
        DiagnosticLine::standardError() << "header mismatch" << std::endl;
        createHelperObjects();
        return false;
    }

    // All checks are behind us; from here on the append changes this dataset and no longer
    // refuses.
    mergeIncludedDatasets(other);

    // Row and wave counts are taken before the tables grow. They mark where the other's part
    // begins, and the corrections of times and wave ids below depend on them.
    const std::size_t r0 = rowCount;
    const std::size_t w0 = paths_waves.empty() ? 0 : paths_waves.front().size();

    // Rows of different measurement types now share one header, so it gets a general label in
    // place of ours.
    if (header.measurement_type != other.header.measurement_type) header.measurement_type = "EIS Combined";
    if (header.measurement_type_short != other.header.measurement_type_short) header.measurement_type_short = "EIS";

    appendTables(impedances, header.impedances, other.impedances, other.header.impedances);
    appendTables(paths, header.paths, other.paths, other.header.paths);
    // The waves are added as a block and in their old order, so one common offset is enough to
    // correct the ids later.
    for (std::size_t i = 0; i < header.paths.size(); ++i) {
        const auto j = static_cast<std::size_t>(counterpart(header.paths[i], other.header.paths));
        const auto& source = other.paths_waves[j];
        auto& target = paths_waves[i];
        target.insert(target.end(), source.begin(), source.end());
    }
    appendTables(async_paths, header.async_paths, other.async_paths, other.header.async_paths);
    appendTables(potentiostats, header.potentiostats, other.potentiostats, other.header.potentiostats);
    for (std::size_t k = 0; k < header.columns.size(); ++k) {
        const auto m = static_cast<std::size_t>(indexOf(other.header.columns, header.columns[k]));
        const auto& source = other.meta[m];
        meta[k].insert(meta[k].end(), source.begin(), source.end());
    }

    // The other's rows continue timeOffset after our last time.
    if (timeColumn != -1 && static_cast<std::size_t>(timeColumn) < meta.size() && r0 != 0) {
        // With a last time of 10 and an offset of 5 the shift is 15, so the other's times 0 and 2
        // become 15 and 17. Its first time is not reset to zero beforehand.
        auto& times = meta[static_cast<std::size_t>(timeColumn)];
        if (times.size() > r0) {
            const double shift = timeOffset + times[r0 - 1];
            for (std::size_t r = r0; r < times.size(); ++r) times[r] += shift;
        }
    }
    // The other's waves now stand behind ours.
    if (waveIdColumn >= 0 && static_cast<std::size_t>(waveIdColumn) < meta.size() && w0 != 0) {
        auto& ids = meta[static_cast<std::size_t>(waveIdColumn)];
        if (ids.size() > r0) {
            for (std::size_t r = r0; r < ids.size(); ++r) {
                // With three waves of ours, the other's ids 0 and 1 become 3 and 4, while -1
                // remains -1 and still means no wave.
                if (ids[r] >= 0.0) ids[r] += static_cast<double>(w0);
            }
        }
    }

    rowCount = meta.empty() ? 0 : meta.front().size();
    createHelperObjects();
    return true;
}
