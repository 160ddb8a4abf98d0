/*
 * Instantiates the calibration job's base template and converts typed parameters to the text form
 * it carries.
 */
#include "jobs/calibration/calibrate_job.hpp"

template class AcMeasurementJob<CalibrateParametersString, JobNames::CALIBRATE_JOB_NAME>;

CalibrateJob::CalibrateJob(const CalibrateParameters& parameters)
    : Base(toCalibrateParametersString(parameters), LiveDataHandlerList{}) {}
