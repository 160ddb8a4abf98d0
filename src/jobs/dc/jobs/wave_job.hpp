#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/dc/parameters/wave_parameters.hpp"
#include "jobs/job_names.hpp"

// The wave job, "wave": the values to output travel with the parameters.
using WaveJob = DcMeasurementJob<WaveParameters, JobNames::WAVE_JOB_NAME>;

extern template class DcMeasurementJob<WaveParameters, JobNames::WAVE_JOB_NAME>;
