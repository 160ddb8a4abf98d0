/*
 * Instantiates the SteadyStairsJob template that its header declares extern.
 */
#include "jobs/dc/jobs/steady_stairs_job.hpp"

template class DcMeasurementJob<SteadyStairsParameters, JobNames::STEADYSTAIRS_JOB_NAME>;
