/*
 * Ties FastCyclingParameters and its job name to the DC job template, explicitly instantiated in
 * fast_cycling_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/fast_cycling_parameters.hpp"

// The fast cycling job, "fast_cycling".
using FastCyclingJob = DcMeasurementJob<FastCyclingParameters, JobNames::FAST_CYCLING_JOB_NAME>;

extern template class DcMeasurementJob<FastCyclingParameters, JobNames::FAST_CYCLING_JOB_NAME>;
