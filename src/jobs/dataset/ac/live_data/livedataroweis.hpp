#pragma once

#include <vector>

// One row of impedance live data: the values of every impedance, path and potentiostat of the
// job's header for one measured point, plus the wave samples recorded for it.
class LiveDataRowEis {
public:
    using Table = std::vector<std::vector<double>>;

    LiveDataRowEis() = default;
    LiveDataRowEis(Table&& impedances, Table&& paths, Table&& pathsWaves, Table&& asyncPaths, Table&& potentiostats,
                   std::vector<double>&& meta)
        : impedances_(std::move(impedances)),
          paths_(std::move(paths)),
          pathsWaves_(std::move(pathsWaves)),
          asyncPaths_(std::move(asyncPaths)),
          potentiostats_(std::move(potentiostats)),
          meta_(std::move(meta)) {}

    const Table& getImpedances() const noexcept { return impedances_; }
    const Table& getPaths() const noexcept { return paths_; }
    const Table& getPathsWaves() const noexcept { return pathsWaves_; }
    const Table& getAsyncPaths() const noexcept { return asyncPaths_; }
    const Table& getPotentiostats() const noexcept { return potentiostats_; }
    const std::vector<double>& getMeta() const noexcept { return meta_; }

    friend bool operator==(const LiveDataRowEis&, const LiveDataRowEis&) = default;

private:
    Table impedances_;
    Table paths_;
    Table pathsWaves_;
    Table asyncPaths_;
    Table potentiostats_;
    std::vector<double> meta_;
};

// The row part of a live-data message that carries no row. Never changed after start-up.
extern const LiveDataRowEis DUMMY_ROW;
