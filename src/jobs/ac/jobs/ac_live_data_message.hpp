#pragma once

#include <cstdint>

#include "jobs/dataset/ac/live_data/livedataroweis.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

// What an impedance job's live-data handlers receive for each live-data event. The part an event
// does not carry is DUMMY_ROW or DUMMY_WAVES. All parts are valid only during the call.
struct AcLiveDataMessage {
    enum Type : std::int32_t { HEADER = 0, ROW = 1, WAVES = 2, FINISHED = 3 };

    Type type;
    const LiveDataHeaderEis& header;  // the job's current header
    const LiveDataRowEis& row;        // the row of a ROW message, else DUMMY_ROW
    const LiveDataWavesEis& waves;    // the chunk of a WAVES message, else DUMMY_WAVES
};
