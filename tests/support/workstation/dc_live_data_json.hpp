#pragma once
// The forms in which the workstation stand-in sends a DC measurement: the live-data header built
// field by field (independent of the library's own writer, which the tests check), row events,
// and the table column by column as the result payload holds it.

#include <boost/json.hpp>
#include <cstddef>
#include <vector>

#include "jobs/dataset/dc/dcdataset.hpp"
#include "json_common/protocol/livedataheader_json.hpp"

namespace workstation_forms {

using Rows = std::vector<std::vector<double>>;

inline boost::json::object dcHeaderJson(const LiveDataHeader& header) {
    boost::json::array dimensions, units, urns;
    for (const ColumnHeader& column : header.columns) {
        dimensions.emplace_back(column.dimension);
        units.emplace_back(column.unit);
        urns.emplace_back(column.urn);
    }
    return boost::json::object{{"measurement_type", header.measurement_type},
                               {"measurement_type_short", header.measurement_type_short},
                               {"columns", boost::json::object{{"dimensions", std::move(dimensions)},
                                                               {"units", std::move(units)},
                                                               {"urns", std::move(urns)}}}};
}

// Rows [from, to) as the "data" of a LIVE_DATA_ROWS event.
inline boost::json::array rowsJson(const Rows& rows, std::size_t from, std::size_t to) {
    boost::json::array out;
    for (std::size_t r = from; r < to; ++r) out.push_back(boost::json::value_from(rows[r]));
    return out;
}

inline DcDataset::Tracks columnsOf(const Rows& rows) {
    DcDataset::Tracks tracks(rows.front().size());
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) tracks[c].push_back(row[c]);
    }
    return tracks;
}

}  // namespace workstation_forms
