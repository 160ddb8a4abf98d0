/*
 * Ties NpvParameters and its job name to the DC job template, explicitly instantiated in
 * npv_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/npv_parameters.hpp"

// The normal pulse voltammetry job, "npv".
using NpvJob = DcMeasurementJob<NpvParameters, JobNames::NPV_JOB_NAME>;

extern template class DcMeasurementJob<NpvParameters, JobNames::NPV_JOB_NAME>;
