#pragma once
// The forms in which the workstation stand-in sends an impedance measurement as live data: the
// header, then per row its waves in two pieces and the row itself, then the end.

#include <boost/json.hpp>
#include <cstddef>
#include <vector>

#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"

namespace workstation_forms {

// Row `row` of every column of every entry, one list per entry.
inline boost::json::array eisRowJson(const EisFixtures::Tables& tables, std::size_t row) {
    boost::json::array lists;
    for (const auto& entry : tables) {
        boost::json::array values;
        for (const auto& column : entry) values.emplace_back(column[row]);
        lists.emplace_back(std::move(values));
    }
    return lists;
}

// Samples [from, to) of the wave of `row`, one list per sync path.
inline boost::json::array eisWavesJson(const EisFixtures::Parts& measured, std::size_t row, std::size_t from,
                                       std::size_t to) {
    boost::json::array lists;
    for (const auto& path : measured.paths_waves) {
        boost::json::array samples;
        for (std::size_t s = from; s < to && s < path[row].size(); ++s) samples.emplace_back(path[row][s]);
        lists.emplace_back(std::move(samples));
    }
    return lists;
}

inline std::vector<boost::json::object> eisLiveEvents(const EisFixtures::Parts& measured, std::size_t rows) {
    namespace json = boost::json;
    std::vector<json::object> events{{{"type", "LIVE_DATA_HEADER_EIS"}, {"header", json::value_from(measured.header)}}};
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t size = measured.paths_waves[0][r].size();
        events.push_back({{"type", "LIVE_DATA_WAVES"},
                          {"paths_waves", eisWavesJson(measured, r, 0, 1)},
                          {"offset", 0},
                          {"full_wave_size", size}});
        events.push_back({{"type", "LIVE_DATA_WAVES"},
                          {"paths_waves", eisWavesJson(measured, r, 1, size)},
                          {"offset", 1},
                          {"full_wave_size", size}});
        json::array meta;
        for (const auto& c : measured.meta) meta.emplace_back(c[r]);
        events.push_back({{"type", "LIVE_DATA_ROW_EIS"},
                          {"impedances", eisRowJson(measured.impedances, r)},
                          {"paths", eisRowJson(measured.paths, r)},
                          {"paths_waves", eisWavesJson(measured, r, 0, size)},
                          {"async_paths", eisRowJson(measured.async_paths, r)},
                          {"potentiostats", eisRowJson(measured.potentiostats, r)},
                          {"meta", std::move(meta)}});
    }
    events.push_back({{"type", "LIVE_DATA_FINISHED"}});
    return events;
}

}  // namespace workstation_forms
