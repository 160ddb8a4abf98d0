#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/cv_parameters.hpp"
#include "jobs/job_names.hpp"

// The cyclic voltammetry job, "cv".
using CvJob = DcMeasurementJob<CvParameters, JobNames::CV_JOB_NAME>;

extern template class DcMeasurementJob<CvParameters, JobNames::CV_JOB_NAME>;
