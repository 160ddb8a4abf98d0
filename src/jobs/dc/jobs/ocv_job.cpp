/*
 * Instantiates the OcvJob template that its header declares extern.
 */
#include "jobs/dc/jobs/ocv_job.hpp"

template class DcMeasurementJob<OcvParameters, JobNames::OCV_JOB_NAME>;
