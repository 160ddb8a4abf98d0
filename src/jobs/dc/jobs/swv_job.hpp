#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/swv_parameters.hpp"
#include "jobs/job_names.hpp"

// The square wave voltammetry job, "swv".
using SwvJob = DcMeasurementJob<SwvParameters, JobNames::SWV_JOB_NAME>;

extern template class DcMeasurementJob<SwvParameters, JobNames::SWV_JOB_NAME>;
