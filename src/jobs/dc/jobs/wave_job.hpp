#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/wave_parameters.hpp"

// The wave job, "wave": the values to output travel with the parameters.
using WaveJob = DcMeasurementJob<WaveParameters, JobNames::WAVE_JOB_NAME>;

extern template class DcMeasurementJob<WaveParameters, JobNames::WAVE_JOB_NAME>;
