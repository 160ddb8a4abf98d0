/*
 * Instantiates the FastCyclingJob template that its header declares extern.
 */
#include "jobs/dc/jobs/fast_cycling_job.hpp"

template class DcMeasurementJob<FastCyclingParameters, JobNames::FAST_CYCLING_JOB_NAME>;
