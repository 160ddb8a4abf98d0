#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/tamo_parameters.hpp"
#include "jobs/job_names.hpp"

// The polarisation job, "tamo".
using TamoJob = DcMeasurementJob<TamoParameters, JobNames::TAMO_JOB_NAME>;

extern template class DcMeasurementJob<TamoParameters, JobNames::TAMO_JOB_NAME>;
