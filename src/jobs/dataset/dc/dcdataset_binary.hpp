#pragma once
// The DC result payload: little-endian binary64 values without any header, column-major (all
// rows of column 0, then of column 1, ...), the columns in the order of the accompanying header.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/protocol/livedataheader_json.hpp"

// One track per header column of payload length / (8 x columns) values each; bytes that do not
// fill a whole row are ignored. A header without columns gives no tracks. Never fails.
DcDataset dcDatasetFromBinary(std::string_view payload, LiveDataHeader&& header, JobInfo&& jobInfo);

// Taking as many whole rows as the payload holds is right for live data, but would pass a stored
// result cut short, or one whose header names the wrong columns, as a smaller table whose values
// have slid into the wrong columns. A ".vrb" file and a job result know their shape: declared rows
// fill the payload exactly, and without them (or with 0, which asks for them to be derived, as for
// an impedance result) the payload is a whole number of rows. RESOURCE_CONTENT_INVALID naming the
// shape when the payload does not fit it; nothing when it does.
std::optional<ErrorObject> dcPayloadMisfit(std::uint64_t payloadBytes, std::uint64_t columns,
                                           std::uint64_t declaredRows);

// The tracks as a payload. A ragged dataset (tracks of different lengths) cannot be a flat table
// and gives RESOURCE_CONTENT_INVALID naming the first short or long column.
std::expected<std::string, ErrorObject> dcDatasetToBinary(const DcDataset& dataset);
