/*
 * Instantiates the DpvJob template that its header declares extern.
 */
#include "jobs/dc/jobs/dpv_job.hpp"

template class DcMeasurementJob<DpvParameters, JobNames::DPV_JOB_NAME>;
