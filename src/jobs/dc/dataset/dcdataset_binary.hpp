#pragma once
// The DC result payload: little-endian binary64 values without any header, column-major (all
// rows of column 0, then of column 1, ...), the columns in the order of the accompanying header.

#include <expected>
#include <string>
#include <string_view>

#include "jobs/common/jobinfo.hpp"
#include "jobs/dc/dataset/dcdataset.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/protocol/livedataheader_json.hpp"

// One track per header column of payload length / (8 x columns) values each; bytes that do not
// fill a whole row are ignored. A header without columns gives no tracks. Never fails.
DcDataset dcDatasetFromBinary(std::string_view payload, LiveDataHeader&& header, JobInfo&& jobInfo);

// The tracks as a payload. A ragged dataset (tracks of different lengths) cannot be a flat table
// and gives RESOURCE_CONTENT_INVALID naming the first short or long column.
std::expected<std::string, ErrorObject> dcDatasetToBinary(const DcDataset& dataset);
