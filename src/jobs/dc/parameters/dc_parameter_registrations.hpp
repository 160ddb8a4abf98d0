#pragma once
// The DC techniques' rows of the job parameter registry. Every DC job, DcMeasurementJob<P, N>, takes
// its name, its parameter structure and the serializable form of its parameters unchanged from its
// job-template base MeasurementJobTemplate<P, N>; registering that base therefore enters the same
// name, the same builders and the same dynamic parameter type as registering the DC job itself,
// while the registry stays free of the live-data code that only the DC job classes carry.

#include "jobs/dc/parameters/cv_parameters.hpp"
#include "jobs/dc/parameters/ocv_parameters.hpp"
#include "jobs/job_names.hpp"
#include "jobs/measurement_job_template.hpp"

using CvParameterRegistration = MeasurementJobTemplate<CvParameters, JobNames::CV_JOB_NAME>;
using OcvParameterRegistration = MeasurementJobTemplate<OcvParameters, JobNames::OCV_JOB_NAME>;
