/*
 * Instantiates the RampJob template that its header declares extern.
 */
#include "jobs/dc/jobs/ramp_job.hpp"

template class DcMeasurementJob<RampParameters, JobNames::RAMP_JOB_NAME>;
