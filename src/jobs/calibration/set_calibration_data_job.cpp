/*
 * Holds the one explicit instantiation that the header's extern declaration relies on.
 */
#include "jobs/calibration/set_calibration_data_job.hpp"

template class AcMeasurementJob<SetCalibrationDataParameters, JobNames::SET_CALIBRATION_DATA_JOB_NAME>;
