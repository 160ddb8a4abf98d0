#include "jobs/dataset/dc/dcdataset_json.hpp"

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "jobs/model/live_data/eventjsonhelpers.hpp"
#include "json_common/base64.hpp"

namespace json = boost::json;

namespace {

JobInfo jobInfoOfFinishedEvent(const json::value& event) {
    const json::value* info = findObjectInEvent(event, "LIVE_DATA_FINISHED", "/event/job_info");
    if (info == nullptr) {
        return {};
    }
    try {
        return jobInfoFromJson(*info);
    } catch (const std::exception&) {
        // Job information whose metadata or parameters cannot be read: the rows are still the
        // job's result, so they are kept with the default record rather than lost.
        return {};
    }
}

}  // namespace

namespace DcData {

LiveDataHeader extractHeader(const json::value& event) {
    const json::value* header = findObjectInEvent(event, "LIVE_DATA_HEADER", "/event/header");
    if (header == nullptr) {
        return {};
    }
    try {
        return json::value_to<LiveDataHeader>(*header);
    } catch (const boost::system::system_error&) {
        // A column list with an element that is not a text: this result has no usable header.
        return {};
    }
}

}  // namespace DcData

DcDataset tag_invoke(json::value_to_tag<DcDataset>, const json::value& value) {
    const json::array* events = value.if_array();
    if (events == nullptr || events->size() < 2 || !events->front().is_object()) {
        return DcDataset();
    }
    JobInfo jobInfo = jobInfoOfFinishedEvent(events->back());

    if (events->size() == 3 && (*events)[1].is_object()) {
        const json::value* data = findObjectInEvent((*events)[1], "LIVE_DATA_ROWS", "/event/data");
        if (data == nullptr || !data->is_string() || !Base64::decodedGroupsSize(data->get_string())) {
            return DcDataset();
        }
        // The length was checked above, so decoding cannot throw.
        const std::vector<std::uint8_t> bytes = Base64::decodeGroups(data->get_string());
        const std::string_view payload(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return dcDatasetFromBinary(payload, DcData::extractHeader(events->front()), std::move(jobInfo));
    }

    LiveDataHeader header = DcData::extractHeader(events->front());
    DcDataset::Tracks tracks(header.columns.size());
    return DcDataset(std::move(header), std::move(tracks), std::move(jobInfo));
}
