/*
 * Decodes live-data events from a JSON array into an impedance dataset. A collector lays out empty
 * tables from the header, takes the elements one after another and finally moves its tables into
 * the dataset. The two entry points differ in where the header and job information come from: the
 * caller passes them, or the first and last elements hold them. A list whose length does not fit
 * the layout is reported and skipped, and decoding goes on. Waves are stored once per key, and the
 * meta table keeps their index.
 */
#include "jobs/dataset/ac/eisdataset_json.hpp"

#include <algorithm>
#include <boost/json/value_to.hpp>

#include "jobs/dataset/ac/live_data/livedataroweis.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"
#include "jobs/dataset/ac/table_shape.hpp"
#include "jobs/dataset/ac/wave_key.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "jobs/model/live_data/eventjsonhelpers.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

namespace json = boost::json;

namespace {

void reportSizeMismatch() {
    DiagnosticLine::standardOutput() << "SIZE MISMATCH" << std::endl;
}

// The tables of one decoding, laid out by the header, and its wave bookkeeping.
class RowCollector {
public:
    // The header is only read here and not kept, so callers may move it into finish afterwards.
    explicit RowCollector(const LiveDataHeaderEis& header)
        : impedances_(EisTableShape::shapeTables(header.impedances)),
          paths_(EisTableShape::shapeTables(header.paths)),
          pathsWaves_(header.paths.size()),
          asyncPaths_(EisTableShape::shapeTables(header.async_paths)),
          potentiostats_(EisTableShape::shapeTables(header.potentiostats)),
          meta_(header.columns.size()),
          waveIdColumn_(EisDataset::indexOfDimension(header.columns, "wave_id")) {}

    // Appends the element when it is a LIVE_DATA_ROW_EIS event; every list of the row is taken on
    // its own, so one that does not fit the header leaves only its own tables behind.
    void take(const json::value& element) {
        boost::system::error_code ec;
        // Elements of other types are passed over without a report.
        if (!isEventOfType(ec, element, "LIVE_DATA_ROW_EIS")) return;
        const json::value* event = element.find_pointer("/event", ec);
        if (ec || event == nullptr) return;
        // The whole row is converted before the first append, so a malformed value throws while
        // the tables are still untouched.
        const auto row = json::value_to<LiveDataRowEis>(*event);
        EisData::appendArrayOfArrays(impedances_, row.getImpedances());
        EisData::appendArrayOfArrays(paths_, row.getPaths());
        // Has to see the meta values as they were sent, with the wave key in place; the append of
        // the meta row below then writes the index over the key.
        const auto index =
            EisData::dedupWaves(pathsWaves_, row.getPathsWaves(), waveIdColumn_, row.getMeta(), indexByKey_);
        EisData::appendArrayOfArrays(asyncPaths_, row.getAsyncPaths());
        EisData::appendArrayOfArrays(potentiostats_, row.getPotentiostats());
        EisData::appendMetaWithWaveId(meta_, row.getMeta(), waveIdColumn_, index);
    }

    // Moves the tables out, so a collector can be finished only once.
    EisDataset finish(LiveDataHeaderEis&& header, JobInfo&& jobInfo) {
        return EisDataset(std::move(header), std::move(impedances_), std::move(paths_), std::move(pathsWaves_),
                          std::move(asyncPaths_), std::move(potentiostats_), std::move(meta_), std::move(jobInfo));
    }

private:
    EisDataset::Tables impedances_;
    EisDataset::Tables paths_;
    // Indexed by path, then by wave index, then by position within the wave.
    EisDataset::Tables pathsWaves_;
    EisDataset::Tables asyncPaths_;
    EisDataset::Tables potentiostats_;
    EisDataset::Columns meta_;
    std::int64_t waveIdColumn_;
    // Wave key to index in the lists of pathsWaves_, valid for one decoding.
    std::map<std::int64_t, std::int64_t> indexByKey_;
};

}  // namespace

EisDataset eisDatasetFromJsonArray(const json::array& array, LiveDataHeaderEis&& header, JobInfo&& jobInfo) {
    RowCollector rows(header);
    for (const auto& element : array) rows.take(element);
    return rows.finish(std::move(header), std::move(jobInfo));
}

EisDataset tag_invoke(json::value_to_tag<EisDataset>, const json::value& value) {
    const json::array* array = value.if_array();
    if (array == nullptr || array->size() < 2 || !array->front().is_object()) return EisDataset();

    // A first element that is an object but not a header event gives an empty header, and with it
    // a layout without tables or columns.
    auto header = EisData::extractHeader(array->front());
    RowCollector rows(header);
    // The first and last elements are left out: of five elements, 1 to 3 are read as rows, and of
    // two, none.
    for (std::size_t i = 1; i + 1 < array->size(); ++i) rows.take((*array)[i]);

    // Stays at its defaults when the last element is not a finished event with job information.
    JobInfo jobInfo;
    if (const json::value* info = findObjectInEvent(array->back(), "LIVE_DATA_FINISHED", "/event/job_info")) {
        jobInfo = jobInfoFromJson(*info);
    }
    return rows.finish(std::move(header), std::move(jobInfo));
}

namespace EisData {

LiveDataHeaderEis extractHeader(const json::value& value) {
    const json::value* header = findObjectInEvent(value, "LIVE_DATA_HEADER_EIS", "/event/header");
    if (header == nullptr) return LiveDataHeaderEis{};
    return json::value_to<LiveDataHeaderEis>(*header);
}

void appendArray(std::vector<std::vector<double>>& columns, const std::vector<double>& values) {
    // All or nothing: taking only some of the values would leave the columns with different
    // lengths.
    if (values.size() != columns.size()) {
        reportSizeMismatch();
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) columns[i].push_back(values[i]);
}

void appendArrayOfArrays(std::vector<std::vector<std::vector<double>>>& tables,
                         const std::vector<std::vector<double>>& lists) {
    // Only the number of lists is compared here. Each list is then checked against its own table,
    // so one bad list does not keep the others out.
    if (lists.size() != tables.size()) {
        reportSizeMismatch();
        return;
    }
    for (std::size_t i = 0; i < lists.size(); ++i) appendArray(tables[i], lists[i]);
}

void appendMetaWithWaveId(std::vector<std::vector<double>>& metaColumns, const std::vector<double>& values,
                          std::int64_t waveIdColumn, std::int64_t index) {
    // The index goes into a copy, so the caller's values keep the key.
    std::vector<double> row = values;
    if (waveIdColumn >= 0 && static_cast<std::size_t>(waveIdColumn) < row.size()) {
        row[static_cast<std::size_t>(waveIdColumn)] = static_cast<double>(index);
    }
    appendArray(metaColumns, row);
}

std::int64_t dedupWaves(std::vector<std::vector<std::vector<double>>>& pathWaves,
                        const std::vector<std::vector<double>>& rowWaves, std::int64_t waveIdColumn,
                        const std::vector<double>& values, std::map<std::int64_t, std::int64_t>& indexByKey) {
    const auto count = static_cast<std::int64_t>(indexByKey.size());
    // Without a wave id in the row, the count of stored keys serves as a fresh key.
    std::int64_t key = count;
    if (waveIdColumn >= 0 && static_cast<std::size_t>(waveIdColumn) < values.size()) {
        key = EisWaveKey::roundWaveKey(values[static_cast<std::size_t>(waveIdColumn)]);
    }
    if (key < 0) return -1;
    // Comes before the look at the waves, so a row may repeat a key without sending the wave
    // again.
    if (const auto known = indexByKey.find(key); known != indexByKey.end()) return known->second;
    // Also true for a row without any wave lists. The key is not recorded, so a later row can
    // still bring its wave.
    if (std::all_of(rowWaves.begin(), rowWaves.end(), [](const auto& wave) { return wave.empty(); })) return -1;

    if (pathWaves.size() < rowWaves.size()) pathWaves.resize(rowWaves.size());
    // One index must name the same wave on every path: a path the row carries no wave for gets an
    // empty one, and a list that fell behind is padded before the new wave goes on.
    std::size_t length = 0;
    for (const auto& list : pathWaves) length = std::max(length, list.size());
    for (std::size_t p = 0; p < pathWaves.size(); ++p) {
        // Lists of lengths 3 and 1 are both brought to 3, the new wave lands at position 3 in
        // each, and 3 is returned.
        pathWaves[p].resize(length);
        pathWaves[p].push_back(p < rowWaves.size() ? rowWaves[p] : std::vector<double>{});
    }
    const auto index = static_cast<std::int64_t>(length);
    indexByKey.emplace(key, index);
    return index;
}

}  // namespace EisData
