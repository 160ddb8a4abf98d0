#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/ramp_parameters.hpp"
#include "jobs/job_names.hpp"

// The ramp job, "ramp".
using RampJob = DcMeasurementJob<RampParameters, JobNames::RAMP_JOB_NAME>;

extern template class DcMeasurementJob<RampParameters, JobNames::RAMP_JOB_NAME>;
