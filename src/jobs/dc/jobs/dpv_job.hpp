/*
 * Ties DpvParameters and its job name to the DC job template, explicitly instantiated in
 * dpv_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/dpv_parameters.hpp"

// The differential pulse voltammetry job, "dpv".
using DpvJob = DcMeasurementJob<DpvParameters, JobNames::DPV_JOB_NAME>;

extern template class DcMeasurementJob<DpvParameters, JobNames::DPV_JOB_NAME>;
