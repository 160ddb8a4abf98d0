/*
 * Builds views that find the dataset's columns by name and answers lookups from them.
 * createHelperObjects reads the header and fills three maps, for impedances, potentiostats and
 * paths, whose track maps refer to the dataset's own columns instead of copying them. The views
 * therefore have to be rebuilt when those columns move. Lookups return references, and a failed
 * one gives a shared constant, so callers need no null check. Complex impedances and spectra are
 * computed anew at each call.
 */
#include <cmath>

#include "jobs/dataset/ac/eisdataset.hpp"

// Built after EMPTY_TRACK and EMPTY_TRACKWAVE, which are constant-initialised; the views below
// refer to them.
const std::map<double, std::complex<double>> EisDataset::EMPTY_SPECTRA{};
// Failed lookups return these three by reference. Their track maps are empty, so getTrack on them
// gives EMPTY_TRACK.
const EisDataset::ImpedanceData EisDataset::INVALID_IMPEDANCE_DATA{"", "", "", {}, EisDataset::EMPTY_TRACK};
const EisDataset::PathData EisDataset::INVALID_PATH{"", {}, EisDataset::EMPTY_TRACKWAVE, {}};
const EisDataset::PotentiostatData EisDataset::INVALID_POTENTIOSTAT{"", {}};

namespace {

// The result refers to the column itself, so it is good only as long as the column stays in place.
const std::vector<double>& trackOrEmpty(const EisDataset::TrackMap& tracks, const std::string& dimension) {
    const auto found = tracks.find(dimension);
    return found == tracks.end() ? EisDataset::EMPTY_TRACK : found->second.get();
}

// Dimension to column; a repeated dimension keeps its first column. `column(j)` hands out column j
// of the entry's table, or EMPTY_TRACK when the table lacks it.
template <class ColumnOf>
EisDataset::TrackMap makeTrackMap(const std::vector<ColumnHeader>& columns, ColumnOf&& column) {
    EisDataset::TrackMap tracks;
    for (const auto& c : columns) {
        const auto j = static_cast<std::size_t>(EisDataset::indexOf(columns, c));
        // std::cref stores a reference, so `column` must hand out a column that outlives the map,
        // not a temporary.
        tracks.try_emplace(c.dimension, std::cref(column(j)));
    }
    return tracks;
}

using NameTable = std::map<std::string, std::string>;

// May return `uri` itself, so the argument has to live as long as the result is used.
const std::string& nameFor(const NameTable& names, const std::string& uri) {
    const auto found = names.find(uri);
    return found == names.end() ? uri : found->second;
}

}  // namespace

// ---- ImpedanceData ------------------------------------------------------------------------------

EisDataset::ImpedanceData::ImpedanceData(std::string numerator, std::string denominator, std::string impedanceName,
                                         TrackMap tracks, const std::vector<double>& frequencies)
    : numerator(std::move(numerator)),
      denominator(std::move(denominator)),
      impedanceName(std::move(impedanceName)),
      tracks(std::move(tracks)),
      frequencies(frequencies) {}

const std::vector<double>& EisDataset::ImpedanceData::getTrack(const std::string& dimension) const {
    return trackOrEmpty(tracks, dimension);
}

// Combines modulus and phase, the phase in radians, into complex values: modulus 2 with phase 0
// gives (2, 0), and with a phase of pi/2 about (0, 2).
std::vector<std::complex<double>> EisDataset::ImpedanceData::getCalculatedComplexImpedanceTrack() const {
    std::vector<std::complex<double>> result = EMPTY_COMPLEX_TRACK;
    const auto& phase = getTrack("phase");
    const auto& modulus = getTrack("|impedance|");
    // A missing track counts as an empty one, so an impedance that lacks either track gives no
    // values, as do tracks of different lengths.
    if (phase.size() != modulus.size() || phase.empty()) return result;
    result.reserve(phase.size());
    for (std::size_t r = 0; r < phase.size(); ++r) {
        result.emplace_back(modulus[r] * std::cos(phase[r]), modulus[r] * std::sin(phase[r]));
    }
    return result;
}

// Frequency to impedance, ordered by frequency and not by row. The result is empty unless there is
// one impedance value per frequency.
std::map<double, std::complex<double>> EisDataset::ImpedanceData::getCalculatedSpectra() const {
    std::map<double, std::complex<double>> spectrum = EMPTY_SPECTRA;
    const auto impedance = getCalculatedComplexImpedanceTrack();
    if (frequencies.size() != impedance.size() || frequencies.empty()) return spectrum;
    for (std::size_t r = 0; r < frequencies.size(); ++r) {
        // NaN has no place in an ordered map: it would compare equal to every key and overwrite
        // whichever entry the search happened to meet. Rows padded with NaN have no frequency.
        if (std::isnan(frequencies[r])) continue;
        // A repeated frequency keeps its last row: frequencies 1000, 100, 1000 give two entries,
        // and the one for 1000 holds the third row's value.
        spectrum[frequencies[r]] = impedance[r];
    }
    return spectrum;
}

// ---- PathData and PotentiostatData --------------------------------------------------------------

EisDataset::PathData::PathData(const std::string& name, TrackMap&& tracks, const TrackWave& waves,
                               std::map<ImpedanceKey, ImpedanceData>&& impedances)
    : name(name), tracks(std::move(tracks)), waves(waves), impedances(std::move(impedances)) {}

const std::vector<double>& EisDataset::PathData::getTrack(const std::string& dimension) const {
    return trackOrEmpty(tracks, dimension);
}

const std::vector<double>& EisDataset::PathData::getDcTrack() const {
    return getTrack("dc");
}

// The name may stand on either side. When several impedances use it, the first in key order wins,
// numerator before denominator, whatever their order in the header.
const EisDataset::ImpedanceData& EisDataset::PathData::getImpedanceData(const std::string& name) const {
    for (const auto& [key, view] : impedances) {
        if (view.numerator == name || view.denominator == name) return view;
    }
    return INVALID_IMPEDANCE_DATA;
}

// The first impedance in key order, which need not be the first in the header.
const EisDataset::ImpedanceData& EisDataset::PathData::getImpedanceData() const {
    return impedances.empty() ? INVALID_IMPEDANCE_DATA : impedances.begin()->second;
}

EisDataset::PotentiostatData::PotentiostatData(const std::string& uri, TrackMap&& tracks)
    : uri(uri), tracks(std::move(tracks)) {}

const std::vector<double>& EisDataset::PotentiostatData::getTrack(const std::string& dimension) const {
    return trackOrEmpty(tracks, dimension);
}

// ---- building the views -------------------------------------------------------------------------

EisDataset::ImpedanceData EisDataset::makeImpedanceView(std::size_t impedance,
                                                        const std::map<std::string, std::string>& names) const {
    const auto& h = header.impedances[impedance];
    // The reference return type is needed: a lambda with a plain deduced type would return a copy
    // of the column, and the track map has to refer to the original.
    auto tracks = makeTrackMap(
        h.columns, [&](std::size_t j) -> const auto& { return getImpedancesMetaData(impedance, j); });
    // A numerator or denominator whose uri belongs to no known path keeps the uri as its name.
    return ImpedanceData(nameFor(names, h.numerator), nameFor(names, h.denominator), h.impedance_name,
                         std::move(tracks), getFrequencies());
}

// Rebuilds all views from the header. The name table comes first because impedance keys and async
// paths are named through it, and the impedance keys come before the paths, which collect their
// impedances by them.
void EisDataset::createHelperObjects() {
    pathsData.clear();
    potentiostatsData.clear();
    impedancesData.clear();

    // Path uri to path name; the first header with a uri wins.
    NameTable names;
    // Sync paths are entered before async ones, so a uri that occurs in both lists gets the sync
    // path's name.
    for (const auto& p : header.paths) names.try_emplace(p.uri, p.name);
    for (const auto& p : header.async_paths) names.try_emplace(p.uri, p.name);

    // Each impedance's (numerator name, denominator name), and for every path name the impedances
    // that use it in header order, so that a path finds its impedances without scanning them all.
    std::vector<ImpedanceKey> keys;
    keys.reserve(header.impedances.size());
    std::map<std::string, std::vector<std::size_t>> usersByName;
    for (std::size_t i = 0; i < header.impedances.size(); ++i) {
        const auto& h = header.impedances[i];
        // Each impedance gets a key, repeated ones too, so that keys[i] belongs to header entry i
        // and the indexes in usersByName can be used on it.
        keys.emplace_back(nameFor(names, h.numerator), nameFor(names, h.denominator));
        usersByName[keys[i].first].push_back(i);
        // With impedance 0 as A over B and 1 as A over C, A is used by 0 and 1, B by 0 and C by 1.
        // An impedance with the same name on both sides is entered once.
        if (keys[i].second != keys[i].first) usersByName[keys[i].second].push_back(i);
        // The first impedance with a given key wins; the test beforehand saves building a view
        // that would be dropped.
        if (!impedancesData.contains(keys[i])) impedancesData.try_emplace(keys[i], makeImpedanceView(i, names));
    }

    for (std::size_t k = 0; k < header.potentiostats.size(); ++k) {
        const auto& h = header.potentiostats[k];
        if (potentiostatsData.contains(h.uri)) continue;
        auto tracks = makeTrackMap(
            h.columns, [&](std::size_t j) -> const auto& { return getPotentiostatsMetaData(k, j); });
        potentiostatsData.try_emplace(h.uri, h.uri, std::move(tracks));
    }

    for (std::size_t p = 0; p < header.paths.size(); ++p) {
        const auto& h = header.paths[p];
        // The first path with a name wins, and later ones get no view.
        if (pathsData.contains(h.name)) continue;
        auto tracks = makeTrackMap(
            h.columns, [&](std::size_t j) -> const auto& { return getPathMetaData(p, j); });
        std::map<ImpedanceKey, ImpedanceData> used;
        if (const auto users = usersByName.find(h.name); users != usersByName.end()) {
            for (const std::size_t i : users->second) {
                // The path gets a view object of its own, but its tracks refer to the same columns
                // as the view in impedancesData.
                if (!used.contains(keys[i])) used.try_emplace(keys[i], makeImpedanceView(i, names));
            }
        }
        pathsData.try_emplace(h.name, h.name, std::move(tracks), getPathWaves(p), std::move(used));
    }

    for (std::size_t p = 0; p < header.async_paths.size(); ++p) {
        const auto& h = header.async_paths[p];
        const auto& name = nameFor(names, h.uri);
        // Sync paths are already in the map, so an async path of the same name adds nothing. The
        // async views that are added carry neither waves nor impedances.
        if (pathsData.contains(name)) continue;
        auto tracks = makeTrackMap(
            h.columns, [&](std::size_t j) -> const auto& { return getAsyncPathData(p, j); });
        pathsData.try_emplace(name, name, std::move(tracks), EMPTY_TRACKWAVE, std::map<ImpedanceKey, ImpedanceData>{});
    }
}

// ---- reading the views --------------------------------------------------------------------------

const EisDataset::ImpedanceData& EisDataset::getImpedanceData(const std::string& numerator,
                                                              const std::string& denominator) const {
    // Both names must match in this order; swapping numerator and denominator does not find the
    // impedance.
    const auto found = impedancesData.find(ImpedanceKey{numerator, denominator});
    return found == impedancesData.end() ? INVALID_IMPEDANCE_DATA : found->second;
}

// Matches either side and returns the first hit in key order.
const EisDataset::ImpedanceData& EisDataset::getImpedanceData(const std::string& name) const {
    for (const auto& [key, view] : impedancesData) {
        if (view.numerator == name || view.denominator == name) return view;
    }
    return INVALID_IMPEDANCE_DATA;
}

// Impedance names are not the map's key, so this searches in key order, and the first of several
// equal names wins.
const EisDataset::ImpedanceData& EisDataset::getImpedanceDataByName(const std::string& impedanceName) const {
    for (const auto& [key, view] : impedancesData) {
        if (view.impedanceName == impedanceName) return view;
    }
    return INVALID_IMPEDANCE_DATA;
}

const EisDataset::ImpedanceData& EisDataset::getImpedanceData() const {
    return impedancesData.empty() ? INVALID_IMPEDANCE_DATA : impedancesData.begin()->second;
}

const EisDataset::PathData& EisDataset::getPathData(const std::string& name) const {
    const auto found = pathsData.find(name);
    return found == pathsData.end() ? INVALID_PATH : found->second;
}

// The row's wave index holds for all paths, so the same index picks the entry in the named path's
// list. A negative index, or one beyond the list, gives EMPTY_TRACK.
const std::vector<double>& EisDataset::getWaveForRow(const std::string& pathName, std::size_t row) const {
    const auto& waves = getPathData(pathName).waves;
    const std::int64_t wave = getWaveIdForRow(row);
    if (wave < 0 || static_cast<std::uint64_t>(wave) >= waves.size()) return EMPTY_TRACK;
    return waves[static_cast<std::size_t>(wave)];
}

const EisDataset::PotentiostatData& EisDataset::getPotentiostatData(const std::string& uri) const {
    const auto found = potentiostatsData.find(uri);
    return found == potentiostatsData.end() ? INVALID_POTENTIOSTAT : found->second;
}

const EisDataset::PotentiostatData& EisDataset::getPotentiostatData() const {
    return potentiostatsData.empty() ? INVALID_POTENTIOSTAT : potentiostatsData.begin()->second;
}

// Covers sync and async paths that have a view, sorted by name and without repeats.
std::vector<std::string> EisDataset::getPathsDimensions() const {
    std::vector<std::string> result;
    result.reserve(pathsData.size());
    for (const auto& [name, view] : pathsData) result.push_back(name);
    return result;
}

std::vector<std::string> EisDataset::getPotentiostatsIdentifiers() const {
    std::vector<std::string> result;
    result.reserve(potentiostatsData.size());
    for (const auto& [uri, view] : potentiostatsData) result.push_back(uri);
    return result;
}

// Sorted by key and not by the returned names, so entry i belongs to entry i of
// getImpedancesDimensions. A name may occur more than once.
std::vector<std::string> EisDataset::getImpedancesNames() const {
    std::vector<std::string> result;
    result.reserve(impedancesData.size());
    for (const auto& [key, view] : impedancesData) result.push_back(view.impedanceName);
    return result;
}

std::vector<EisDataset::ImpedanceKey> EisDataset::getImpedancesDimensions() const {
    std::vector<ImpedanceKey> result;
    result.reserve(impedancesData.size());
    for (const auto& [key, view] : impedancesData) result.push_back(key);
    return result;
}
