/*
 * Instantiates the WaveJob template that its header declares extern.
 */
#include "jobs/dc/jobs/wave_job.hpp"

template class DcMeasurementJob<WaveParameters, JobNames::WAVE_JOB_NAME>;
