#pragma once
// Live-data frames as the workstation sends them, for the benchmarks that feed them in.

#include <boost/json.hpp>
#include <string>

// A LIVE_DATA_ROWS event of `rows` rows of `columns` values.
inline std::string rowsEventText(int rows, int columns) {
    boost::json::array data;
    for (int r = 0; r < rows; ++r) {
        boost::json::array row;
        for (int c = 0; c < columns; ++c) row.emplace_back(1e-6 * (r * columns + c) + 0.125);
        data.emplace_back(std::move(row));
    }
    return boost::json::serialize(boost::json::object{
        {"type", "EVENT"}, {"event", boost::json::object{{"type", "LIVE_DATA_ROWS"}, {"data", std::move(data)}}}});
}
