/*
 * Ties OcvParameters and its job name to the DC job template, explicitly instantiated in
 * ocv_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/ocv_parameters.hpp"

// The open-circuit voltage job, "ocv".
using OcvJob = DcMeasurementJob<OcvParameters, JobNames::OCV_JOB_NAME>;

extern template class DcMeasurementJob<OcvParameters, JobNames::OCV_JOB_NAME>;
