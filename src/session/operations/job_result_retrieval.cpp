/*
 * Supplies the steps that the getJobResultData template runs to turn a job's result resource into
 * a dataset. A job that cannot have a result is refused before anything is requested; then the
 * resource's header is checked and copied into a ResultHeader, from which the data header and row
 * count are read. The decoders combine these with the downloaded payload. Nothing is kept between
 * calls, and JSON conversion errors pass through as exceptions.
 */
#include "session/operations/job_result_retrieval.hpp"

#include <boost/json/value_to.hpp>

#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/model/jobinfo_json.hpp"

namespace json = boost::json;

namespace JobResultRetrieval {

namespace {

// Ids of four characters or fewer are no workstation ids: empty for a job never started, "void"
// after a refused start.
constexpr std::size_t SHORTEST_JOB_ID = 5;

ErrorObject malformed(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", std::string(reason));
}

}  // namespace

std::optional<ErrorObject> refuseWithoutResult(const std::string& jobId, const JobOptions& options) {
    // "void" has four characters and is refused, while an id of five passes. This test comes
    // first, so a job never started reports ID_NOT_FOUND even when its data was to be discarded.
    if (jobId.size() < SHORTEST_JOB_ID) {
        return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", std::string("job"),
                           std::string("job_id"), jobId);
    }
    if (options.discard_result_data) {
        return ErrorObject(ErrorCodeEnum::RESULT_DATA_DISCARDED,
                           "job result data is not available because 'discard_result_data' was set");
    }
    return std::nullopt;
}

ErrorObject noResultResource(const std::string& jobId) {
    return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'",
                       std::string("job result resource"), std::string("job_id"), jobId);
}

std::expected<ResultHeader, ErrorObject> readResultHeader(const ResourceInfo& info) {
    if (info.header == nullptr || !info.header->is_object()) {
        return std::unexpected(malformed("result data header is not an object"));
    }
    ResultHeader header{info.header->get_object(), {}};
    const json::value* jobInfo = header.object.if_contains("job_info");
    const json::value* dataHeader = header.object.if_contains("job_data_header");
    // dcDataHeader and eisDataHeader rely on this check: they use at(), which throws when the
    // member is missing.
    if (jobInfo == nullptr || !jobInfo->is_object() || dataHeader == nullptr || !dataHeader->is_object()) {
        return std::unexpected(malformed("result data header cannot be parsed"));
    }
    header.jobInfo = jobInfoFromJson(jobInfo->get_object());
    return header;
}

ErrorObject unknownDatasetType() {
    return malformed("unknown or mismatching dataset type");
}

std::uint64_t numberOfRows(const json::object& header) {
    const json::value* rows = header.if_contains("number_of_rows");
    if (rows == nullptr || !rows->is_number()) {
        return 0;
    }
    // 12 gives 12, while -1 or 2.5 throws; the string "12" is no number and has already given 0
    // above.
    return json::value_to<std::uint64_t>(*rows);
}

LiveDataHeader dcDataHeader(const ResultHeader& header) {
    return json::value_to<LiveDataHeader>(header.object.at("job_data_header"));
}

LiveDataHeaderEis eisDataHeader(const ResultHeader& header) {
    return json::value_to<LiveDataHeaderEis>(header.object.at("job_data_header"));
}

Result decodeDc(const std::string& payload, LiveDataHeader&& header, std::uint64_t rows, JobInfo&& jobInfo) {
    // The same shape check as for a ".vrb" file: a result is stored whole, unlike live data.
    if (std::optional<ErrorObject> misfit = dcPayloadMisfit(payload.size(), header.columns.size(), rows)) {
        return std::unexpected(std::move(*misfit));
    }
    // The header is moved only now, since the check above still needed its columns. The row count
    // serves that check alone and is not passed on.
    return std::make_shared<DcDataset>(dcDatasetFromBinary(payload, std::move(header), std::move(jobInfo)));
}

Result decodeEis(const std::string& payload, LiveDataHeaderEis&& header, std::uint64_t rows, JobInfo&& jobInfo,
                 std::uint64_t protocolVersion) {
    // Unlike the DC case, the row count goes into the decoder itself, which reports a payload that
    // does not fit.
    auto dataset = eisDatasetFromBinary(payload, std::move(header), rows, std::move(jobInfo), protocolVersion);
    if (!dataset) {
        return std::unexpected(std::move(dataset.error()));
    }
    return std::make_shared<EisDataset>(std::move(*dataset));
}

}  // namespace JobResultRetrieval
