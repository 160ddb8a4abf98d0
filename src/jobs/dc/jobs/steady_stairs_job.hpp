/*
 * Ties SteadyStairsParameters and its job name to the DC job template, explicitly instantiated in
 * steady_stairs_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/steady_stairs_parameters.hpp"

// The steady stairs job, "steady_stairs".
using SteadyStairsJob = DcMeasurementJob<SteadyStairsParameters, JobNames::STEADYSTAIRS_JOB_NAME>;

extern template class DcMeasurementJob<SteadyStairsParameters, JobNames::STEADYSTAIRS_JOB_NAME>;
