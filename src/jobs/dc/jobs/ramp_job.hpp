/*
 * Ties RampParameters and its job name to the DC job template, explicitly instantiated in
 * ramp_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/ramp_parameters.hpp"

// The ramp job, "ramp".
using RampJob = DcMeasurementJob<RampParameters, JobNames::RAMP_JOB_NAME>;

extern template class DcMeasurementJob<RampParameters, JobNames::RAMP_JOB_NAME>;
