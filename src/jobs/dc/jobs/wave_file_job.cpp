/*
 * Instantiates the WaveFileJob template that its header declares extern.
 */
#include "jobs/dc/jobs/wave_file_job.hpp"

template class DcMeasurementJob<WaveFileParameters, JobNames::WAVE_FILE_JOB_NAME>;
