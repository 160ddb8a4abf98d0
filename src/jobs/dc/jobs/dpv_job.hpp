#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/dpv_parameters.hpp"
#include "jobs/job_names.hpp"

// The differential pulse voltammetry job, "dpv".
using DpvJob = DcMeasurementJob<DpvParameters, JobNames::DPV_JOB_NAME>;

extern template class DcMeasurementJob<DpvParameters, JobNames::DPV_JOB_NAME>;
