#pragma once

#include "jobs/dc/jobs/dc_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/dc/wave_file_parameters.hpp"

// The wave file job, "wave_file": the values to output lie in a resource on the workstation.
using WaveFileJob = DcMeasurementJob<WaveFileParameters, JobNames::WAVE_FILE_JOB_NAME>;

extern template class DcMeasurementJob<WaveFileParameters, JobNames::WAVE_FILE_JOB_NAME>;
