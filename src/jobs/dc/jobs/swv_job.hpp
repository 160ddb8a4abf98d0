/*
 * Ties SwvParameters and its job name to the DC job template, explicitly instantiated in
 * swv_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/swv_parameters.hpp"

// The square wave voltammetry job, "swv".
using SwvJob = DcMeasurementJob<SwvParameters, JobNames::SWV_JOB_NAME>;

extern template class DcMeasurementJob<SwvParameters, JobNames::SWV_JOB_NAME>;
