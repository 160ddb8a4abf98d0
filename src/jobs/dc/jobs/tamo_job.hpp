/*
 * Ties TamoParameters and its job name to the DC job template, explicitly instantiated in
 * tamo_job.cpp.
 */
#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/tamo_parameters.hpp"

// The polarisation job, "tamo".
using TamoJob = DcMeasurementJob<TamoParameters, JobNames::TAMO_JOB_NAME>;

extern template class DcMeasurementJob<TamoParameters, JobNames::TAMO_JOB_NAME>;
