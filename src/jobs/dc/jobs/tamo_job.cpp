/*
 * Instantiates the TamoJob template that its header declares extern.
 */
#include "jobs/dc/jobs/tamo_job.hpp"

template class DcMeasurementJob<TamoParameters, JobNames::TAMO_JOB_NAME>;
