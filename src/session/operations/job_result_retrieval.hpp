#pragma once
// Fetching a finished job's result: the job's JOB_RESULT resource on the workstation, the header
// that describes its data, the payload downloaded whole and decoded into a DcDataset or an
// EisDataset by the resource's sub-type.
//
// The steps are written once over any session that offers the three operations they need
// (getResourceList, retrieveFullResource, getDeviceProtocolVersion), so the client session runs
// them and tests can drive them without a network.

#include <algorithm>
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "jobs/dataset/dataset.hpp"
#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "json_common/resources/resourceinfo_json.hpp"

namespace JobResultRetrieval {

using Result = std::expected<std::shared_ptr<DataSet>, ErrorObject>;

// What the result resource's header holds, checked: "job_info" converted, and the whole header
// (a copy) for the data header and the row count.
struct ResultHeader {
    boost::json::object object;
    JobInfo jobInfo;
};

// ID_NOT_FOUND for a job without a workstation id (never started, or refused: four characters or
// fewer), RESULT_DATA_DISCARDED for a job run without keeping its data; empty when the job may
// have a result.
std::optional<ErrorObject> refuseWithoutResult(const std::string& jobId, const JobOptions& options);

// ID_NOT_FOUND ["job result resource", "job_id", id].
ErrorObject noResultResource(const std::string& jobId);

// JSON_MALFORMED when the header is absent or not an object, or lacks "job_info" or
// "job_data_header" as objects.
std::expected<ResultHeader, ErrorObject> readResultHeader(const ResourceInfo& info);

// JSON_MALFORMED ["unknown or mismatching dataset type"].
ErrorObject unknownDatasetType();

// "number_of_rows" of the header: 0 when absent or not a number; a number that is not exactly a
// non-negative whole number throws the JSON library's conversion error.
std::uint64_t numberOfRows(const boost::json::object& header);

// The two decoders, each into a new shared dataset. The data header conversions throw on a
// malformed column list; an impedance payload whose header declares far more than it holds, and a
// DC payload that is not exactly its declared rows (or, without a row count, whole rows) of its
// columns, give RESOURCE_CONTENT_INVALID.
LiveDataHeader dcDataHeader(const ResultHeader& header);
LiveDataHeaderEis eisDataHeader(const ResultHeader& header);
Result decodeDc(const std::string& payload, LiveDataHeader&& header, std::uint64_t rows, JobInfo&& jobInfo);
Result decodeEis(const std::string& payload, LiveDataHeaderEis&& header, std::uint64_t rows, JobInfo&& jobInfo,
                 std::uint64_t protocolVersion);

// The retrieval, step by step. Every call lists and downloads again; only the protocol version is
// cached, by the session. Header and payload conversion errors leave as the readers' exceptions.
template <class Session>
Result getJobResultData(Session& session, AbstractMeasurementJob& job) {
    const std::string jobId = job.getLastJobInfo().job_id;
    if (std::optional<ErrorObject> refused = refuseWithoutResult(jobId, job.getJobOptions())) {
        return std::unexpected(std::move(*refused));
    }

    auto resources = session.getResourceList(ResourceTypeEnum::JOB_RESULT);
    if (!resources) {
        return std::unexpected(std::move(resources.error()));
    }
    auto found = std::ranges::find_if(*resources, [&](const auto& resource) { return resource.info.job_id == jobId; });
    if (found == resources->end()) {
        return std::unexpected(noResultResource(jobId));
    }

    std::expected<ResultHeader, ErrorObject> header = readResultHeader(found->info);
    if (!header) {
        return std::unexpected(std::move(header.error()));
    }

    switch (found->info.sub_type) {
        case ResourceSubTypeEnum::DATASET_DC: {
            LiveDataHeader dataHeader = dcDataHeader(*header);
            std::string payload;
            if (ErrorObject error = session.retrieveFullResource(*found, payload, 0); !error.isNone()) {
                return std::unexpected(std::move(error));
            }
            const std::uint64_t rows = numberOfRows(header->object);
            return decodeDc(payload, std::move(dataHeader), rows, std::move(header->jobInfo));
        }
        case ResourceSubTypeEnum::DATASET_AC: {
            LiveDataHeaderEis dataHeader = eisDataHeader(*header);
            std::string payload;
            if (ErrorObject error = session.retrieveFullResource(*found, payload, 0); !error.isNone()) {
                return std::unexpected(std::move(error));
            }
            const std::uint64_t rows = numberOfRows(header->object);
            const std::uint64_t protocolVersion = session.getDeviceProtocolVersion();
            return decodeEis(payload, std::move(dataHeader), rows, JobInfo(header->jobInfo), protocolVersion);
        }
        default:
            return std::unexpected(unknownDatasetType());
    }
}

}  // namespace JobResultRetrieval
