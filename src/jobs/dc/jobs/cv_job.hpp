/*
 * Ties CvParameters and its job name to the DC job template, explicitly instantiated in
 * cv_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/cv_parameters.hpp"

// The cyclic voltammetry job, "cv".
using CvJob = DcMeasurementJob<CvParameters, JobNames::CV_JOB_NAME>;

extern template class DcMeasurementJob<CvParameters, JobNames::CV_JOB_NAME>;
