#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/ac_cv_parameters.hpp"

// The AC cyclic voltammetry job, "ac_cv": a DC job with DC live data, whatever its name says.
using AcCvJob = DcMeasurementJob<AcCvParameters, JobNames::AC_CV_JOB_NAME>;

extern template class DcMeasurementJob<AcCvParameters, JobNames::AC_CV_JOB_NAME>;
