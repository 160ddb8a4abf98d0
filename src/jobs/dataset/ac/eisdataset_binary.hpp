#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

// An impedance dataset as the workstation stores a job result: the payload of little-endian
// doubles, the header that lays it out and the row count.
struct EisBinaryResult {
    std::string payload;
    LiveDataHeaderEis header;
    std::uint64_t number_of_rows = 0;
};

// Decodes a job-result payload: the column blocks in header order (meta, impedances, sync paths,
// async paths, potentiostats), then the waves of the sync paths, in the wave-table layout
// (protocol version 0 = unknown, and 10 on) or one wave per row (versions 1 to 9). A row count of
// 0 derives it from the payload length. What the payload does not hold stays zero and what it
// holds beyond the layout is ignored; but a header whose rows and waves would make the reader
// build more than four times the payload's values (counting every wave list, and allowing a few
// thousand values for any payload) is corrupt and gives RESOURCE_CONTENT_INVALID rather than an
// allocation of that size. A wave index that is not a number, or at or beyond the row count plus
// the payload's values, counts as no wave.
std::expected<EisDataset, ErrorObject> eisDatasetFromBinary(std::string_view payload, LiveDataHeaderEis&& header,
                                                            std::uint64_t number_of_rows, JobInfo&& jobInfo,
                                                            std::uint64_t protocol_version);

// Encodes a dataset in the wave-table layout, adding "wave_id" and "wave_size" meta columns when
// the dataset has waves but not both columns. RESOURCE_CONTENT_INVALID when a column does not hold
// one value per row or the waves do not match what the wave columns declare.
std::expected<EisBinaryResult, ErrorObject> eisDatasetToBinary(const EisDataset& dataset);
