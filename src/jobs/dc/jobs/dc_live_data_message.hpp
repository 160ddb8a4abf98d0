#pragma once

#include <cstdint>
#include <vector>

#include "json_common/protocol/livedataheader_json.hpp"

// What a DC job's live-data handlers receive for each live-data event. The references point into
// the job's live-data state and are valid only during the call; a handler copies what it keeps.
struct DcLiveDataMessage {
    static constexpr std::int32_t HEADER = 0;
    static constexpr std::int32_t ROWS = 1;
    static constexpr std::int32_t FINISHED = 2;

    std::int32_t type;                       // HEADER, ROWS or FINISHED
    LiveDataHeader& header;                  // the job's current header
    std::vector<std::vector<double>>& rows;  // the rows of a ROWS message, else NO_ROWS

    // The row list of header and finished messages, shared by every job; it stays empty.
    static inline std::vector<std::vector<double>> NO_ROWS{};
};
