/*
 * Instantiates the SwvJob template that its header declares extern.
 */
#include "jobs/dc/jobs/swv_job.hpp"

template class DcMeasurementJob<SwvParameters, JobNames::SWV_JOB_NAME>;
