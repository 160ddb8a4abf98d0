#pragma once
// The JSON form of a whole DC result: an array of three live-data event messages, the header
// event, one rows event with the whole payload in base64, and the finished event with the job
// information.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "jobs/dataset/dc/dcdataset.hpp"
#include "json_common/protocol/livedataheader_json.hpp"

namespace DcData {

// The header of a "LIVE_DATA_HEADER" event ("/event/header"); the empty header for anything
// else, including a header whose column lists cannot be read.
LiveDataHeader extractHeader(const boost::json::value& event);

}  // namespace DcData

// boost::json::value_to<DcDataset>: reads the event array. Never fails: malformed input gives a
// smaller or an empty dataset.
DcDataset tag_invoke(boost::json::value_to_tag<DcDataset>, const boost::json::value& value);
