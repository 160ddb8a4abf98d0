#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/npv_parameters.hpp"
#include "jobs/job_names.hpp"

// The normal pulse voltammetry job, "npv".
using NpvJob = DcMeasurementJob<NpvParameters, JobNames::NPV_JOB_NAME>;

extern template class DcMeasurementJob<NpvParameters, JobNames::NPV_JOB_NAME>;
