#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/ocv_parameters.hpp"
#include "jobs/job_names.hpp"

// The open-circuit voltage job, "ocv".
using OcvJob = DcMeasurementJob<OcvParameters, JobNames::OCV_JOB_NAME>;

extern template class DcMeasurementJob<OcvParameters, JobNames::OCV_JOB_NAME>;
