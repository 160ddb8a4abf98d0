/*
 * Instantiates the NpvJob template that its header declares extern.
 */
#include "jobs/dc/jobs/npv_job.hpp"

template class DcMeasurementJob<NpvParameters, JobNames::NPV_JOB_NAME>;
