#pragma once
// The header of a DC live-data stream and of a DC dataset: the measurement's names and the columns
// of the rows that follow. The impedance header derives from it.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <utility>
#include <vector>

#include "json_common/protocol/columnheader_json.hpp"

class LiveDataHeader {
public:
    LiveDataHeader() = default;
    LiveDataHeader(std::string measurement_type, std::string measurement_type_short, std::vector<ColumnHeader> columns)
        : measurement_type(std::move(measurement_type)),
          measurement_type_short(std::move(measurement_type_short)),
          columns(std::move(columns)) {}
    LiveDataHeader(const LiveDataHeader&) = default;
    LiveDataHeader(LiveDataHeader&&) = default;
    LiveDataHeader& operator=(const LiveDataHeader&) = default;
    LiveDataHeader& operator=(LiveDataHeader&&) = default;
    virtual ~LiveDataHeader() = default;

    friend bool operator==(const LiveDataHeader&, const LiveDataHeader&) = default;

    std::string measurement_type;        // long name of the measurement
    std::string measurement_type_short;  // its short name
    std::vector<ColumnHeader> columns;   // in the order of the data's columns
};

// {"measurement_type", "measurement_type_short", "columns": {"dimensions", "units", "urns"}}; all
// three arrays are always written.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const LiveDataHeader& header);

// A missing or mistyped name or "columns" gives the empty header (names dropped too); a non-string
// column element throws (see the column-list reader).
LiveDataHeader tag_invoke(boost::json::value_to_tag<LiveDataHeader>, const boost::json::value& in);
