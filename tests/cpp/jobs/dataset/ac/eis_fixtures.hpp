/*
 * Builds small impedance datasets whose every value can be predicted, and compares two finished
 * ones. A test usually takes standardParts, changes the header or a table, and calls build() to
 * get the dataset. The tables are sized from the header at the moment they are filled, so a later
 * change to the header does not resize them; tests use that to produce mismatches on purpose.
 * sameTables then checks a dataset that was written and read back against its original.
 */
#pragma once
// Impedance datasets for the tests: header records in one line each, and the raw tables of a
// dataset before construction so that a test can bend any of them first.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "jobs/dataset/ac/eisdataset.hpp"

namespace EisFixtures {

using Tables = EisDataset::Tables;
using Columns = EisDataset::Columns;

inline ColumnHeader column(std::string dimension, std::string unit = "", std::string urn = "") {
    return ColumnHeader(std::move(dimension), std::move(unit), std::move(urn));
}

// Units and urns stay empty, which is enough where only names and order matter.
inline std::vector<ColumnHeader> columns(std::initializer_list<const char*> dimensions) {
    std::vector<ColumnHeader> result;
    for (const char* d : dimensions) result.push_back(column(d));
    return result;
}

inline PathDataHeader path(std::string uri, std::string name, std::vector<ColumnHeader> cols = {column("dc", "V")}) {
    PathDataHeader p;
    p.uri = std::move(uri);
    p.name = std::move(name);
    p.columns = std::move(cols);
    return p;
}

inline ImpedanceDataHeader impedance(std::string numerator, std::string denominator, std::string name = "",
                                     std::vector<ColumnHeader> cols = {column("|impedance|", "Ohm"),
                                                                       column("phase", "rad")}) {
    return ImpedanceDataHeader(numerator, denominator, std::move(cols), name);
}

inline PotentiostatDataHeader potentiostat(std::string uri, std::vector<ColumnHeader> cols = {column("dc", "V")}) {
    PotentiostatDataHeader p;
    p.uri = std::move(uri);
    p.columns = std::move(cols);
    return p;
}

// One table per header entry, one column per header column, `rows` values each; every value tells
// where it stands: seed + 1000·entry + 100·column + row.
template <class Headers>
Tables filledTables(const Headers& headers, std::size_t rows, double seed) {
    // With 0 rows the columns still exist, only empty, so the shape always follows the header.
    Tables tables(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        tables[i].resize(headers[i].columns.size());
        for (std::size_t j = 0; j < headers[i].columns.size(); ++j) {
            for (std::size_t r = 0; r < rows; ++r) {
                // Entry 1, column 0, row 2 with seed 20000 gives 21002. Values stay unique within
                // a block up to 100 rows and 10 columns; beyond that, row 100 of column 0 equals
                // row 0 of column 1.
                tables[i][j].push_back(seed + 1000.0 * static_cast<double>(i) + 100.0 * static_cast<double>(j) +
                                       static_cast<double>(r));
            }
        }
    }
    return tables;
}

// The tables of a dataset before construction.
struct Parts {
    LiveDataHeaderEis header;
    Tables impedances;
    Tables paths;
    // Indexed by path, wave and sample, unlike the other tables, which go by entry, column and
    // row.
    Tables paths_waves;
    Tables async_paths;
    Tables potentiostats;
    // One table only, indexed by column and row, in the order of header.columns.
    Columns meta;
    JobInfo jobInfo;

    // Moves copies into the constructor, so the Parts stay intact and can be bent further and
    // built again.
    EisDataset build() const {
        auto h = header;
        auto i = impedances;
        auto p = paths;
        auto w = paths_waves;
        auto a = async_paths;
        auto k = potentiostats;
        auto m = meta;
        auto j = jobInfo;
        return EisDataset(std::move(h), std::move(i), std::move(p), std::move(w), std::move(a), std::move(k),
                          std::move(m), std::move(j));
    }
};

// A complete impedance measurement of `rows` rows: meta frequency, periods, time, wave_id and
// wave_size; the impedance cell1 = voltage/current; sync paths voltage (MAIN:1:U) and current
// (MAIN:1:I) with one wave of two samples per row; async path temperature; one potentiostat.
// `seed` makes the values of two datasets differ.
inline Parts standardParts(std::size_t rows, double seed = 0.0) {
    Parts parts;
    parts.header.measurement_type = "Electrochemical Impedance Spectroscopy";
    parts.header.measurement_type_short = "EIS";
    // The order fixes the meaning of parts.meta[0] to parts.meta[4] below.
    parts.header.columns = {column("frequency", "Hz"), column("periods"), column("time", "s"), column("wave_id"),
                            column("wave_size")};
    // Numerator and denominator repeat the uris of the two sync paths that follow.
    parts.header.impedances = {impedance("MAIN:1:U", "MAIN:1:I", "cell1")};
    parts.header.paths = {path("MAIN:1:U", "voltage", {column("dc", "V")}),
                          path("MAIN:1:I", "current", {column("dc", "A")})};
    parts.header.async_paths = {path("MAIN:1:T", "temperature", {column("dc", "K")})};
    parts.header.potentiostats = {potentiostat("MAIN:1:POT")};

    // Each block starts 10000 above the one before, so a value read from the wrong block is
    // noticed; this holds while the entries of a block stay below ten.
    parts.impedances = filledTables(parts.header.impedances, rows, seed + 10000.0);
    parts.paths = filledTables(parts.header.paths, rows, seed + 20000.0);
    parts.async_paths = filledTables(parts.header.async_paths, rows, seed + 30000.0);
    parts.potentiostats = filledTables(parts.header.potentiostats, rows, seed + 40000.0);
    // Five meta columns and two sync paths, as declared in the header; the loop writes to these
    // indexes directly.
    parts.meta.resize(5);
    parts.paths_waves.resize(2);
    for (std::size_t r = 0; r < rows; ++r) {
        const double x = static_cast<double>(r);
        // With seed 0 the frequencies are 100, 200, 300 and so on.
        parts.meta[0].push_back(seed + 100.0 * (x + 1.0));
        parts.meta[1].push_back(3.0);
        parts.meta[2].push_back(x);
        // The row number serves as wave_id, so no two rows share a wave.
        parts.meta[3].push_back(x);
        // Must equal the number of samples pushed per wave in the next two lines, or the writer
        // refuses the dataset.
        parts.meta[4].push_back(2.0);
        parts.paths_waves[0].push_back({seed + 50000.0 + x, seed + 50000.5 + x});
        parts.paths_waves[1].push_back({seed + 60000.0 + x, seed + 60000.5 + x});
    }
    // The cast cuts off fractions: seeds 0.0 and 0.5 both give "job-0".
    parts.jobInfo.job_id = "job-" + std::to_string(static_cast<long long>(seed));
    return parts;
}

// Every table of two datasets, compared through the accessors.
inline bool sameTables(const EisDataset& a, const EisDataset& b) {
    if (a.getRowCount() != b.getRowCount()) return false;
    const auto& ha = a.getHeader();
    const auto& hb = b.getHeader();
    // Has to come before the loops: they take their bounds from `ha` alone, and only equal headers
    // make the same indexes valid for `b`.
    if (ha.columns != hb.columns || ha.impedances != hb.impedances || ha.paths != hb.paths ||
        ha.async_paths != hb.async_paths || ha.potentiostats != hb.potentiostats) {
        return false;
    }
    for (std::size_t j = 0; j < ha.columns.size(); ++j) {
        if (a.getMetaColumn(j) != b.getMetaColumn(j)) return false;
    }
    for (std::size_t i = 0; i < ha.impedances.size(); ++i) {
        for (std::size_t j = 0; j < ha.impedances[i].columns.size(); ++j) {
            if (a.getImpedancesMetaData(i, j) != b.getImpedancesMetaData(i, j)) return false;
        }
    }
    for (std::size_t p = 0; p < ha.paths.size(); ++p) {
        for (std::size_t j = 0; j < ha.paths[p].columns.size(); ++j) {
            if (a.getPathMetaData(p, j) != b.getPathMetaData(p, j)) return false;
        }
        // Covers the number of waves and the length of each as well as the samples.
        if (a.getPathWaves(p) != b.getPathWaves(p)) return false;
    }
    for (std::size_t p = 0; p < ha.async_paths.size(); ++p) {
        for (std::size_t j = 0; j < ha.async_paths[p].columns.size(); ++j) {
            if (a.getAsyncPathData(p, j) != b.getAsyncPathData(p, j)) return false;
        }
    }
    for (std::size_t k = 0; k < ha.potentiostats.size(); ++k) {
        for (std::size_t j = 0; j < ha.potentiostats[k].columns.size(); ++j) {
            if (a.getPotentiostatsMetaData(k, j) != b.getPotentiostatsMetaData(k, j)) return false;
        }
    }
    return true;
}

}  // namespace EisFixtures
