/*
 * Hands the job and this session to JobResultRetrieval and returns its answer unchanged.
 */
#include "job_result_retrieval.hpp"
#include "link_json_session.hpp"

std::expected<std::shared_ptr<DataSet>, ErrorObject> LinkJsonSession::getJobResultData(AbstractMeasurementJob& job) {
    return JobResultRetrieval::getJobResultData(*this, job);
}
