/*
 * Fetches a job's result through JobResultRetrieval, holding a cancellation Call until the result
 * is built.
 */
#include "session/job_result_retrieval.hpp"
#include "session/link_json_session.hpp"

std::expected<std::shared_ptr<DataSet>, ErrorObject> LinkJsonSession::getJobResultData(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(cancellations);
    return JobResultRetrieval::getJobResultData(*this, job);
}
