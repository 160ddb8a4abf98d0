#pragma once

#include <boost/json/array.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <vector>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

// An impedance dataset from the live-data events of a job collected in a JSON array: every
// LIVE_DATA_ROW_EIS element, wherever it stands, becomes a row of tables laid out by `header`.
// Rows sharing a wave key share one stored wave. Never fails on content; errors of the row reader
// for malformed values propagate.
EisDataset eisDatasetFromJsonArray(const boost::json::array& array, LiveDataHeaderEis&& header, JobInfo&& jobInfo);

// [header event, row events..., finished event]: the header from the first element, the job
// information from the last, the rows from the elements between. Anything that is not an array
// of at least two elements starting with an object gives an empty dataset.
EisDataset tag_invoke(boost::json::value_to_tag<EisDataset>, const boost::json::value& value);

namespace EisData {

// The header of a LIVE_DATA_HEADER_EIS event; an empty header for anything else.
LiveDataHeaderEis extractHeader(const boost::json::value& value);

// Value i to column i; when the counts differ, "SIZE MISMATCH" on standard output and nothing
// appended.
void appendArray(std::vector<std::vector<double>>& columns, const std::vector<double>& values);

// List i to table i with appendArray; when the counts differ, "SIZE MISMATCH" and nothing
// appended.
void appendArrayOfArrays(std::vector<std::vector<std::vector<double>>>& tables,
                         const std::vector<std::vector<double>>& lists);

// The row's meta values with the wave index in place of the wave key sent at waveIdColumn.
void appendMetaWithWaveId(std::vector<std::vector<double>>& metaColumns, const std::vector<double>& values,
                          std::int64_t waveIdColumn, std::int64_t index);

// Stores the row's waves once per wave key and returns the row's wave index, -1 for none. The key
// is the rounded meta value at waveIdColumn (a fresh key per row without such a column); a known
// key returns its index without looking at the waves, a row without waves gets no index.
std::int64_t dedupWaves(std::vector<std::vector<std::vector<double>>>& pathWaves,
                        const std::vector<std::vector<double>>& rowWaves, std::int64_t waveIdColumn,
                        const std::vector<double>& values, std::map<std::int64_t, std::int64_t>& indexByKey);

}  // namespace EisData
