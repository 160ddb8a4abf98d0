#pragma once
// The service job that writes one value of calibration data to the workstation. It runs as an
// impedance job (live-data handlers registered for its run, job kind AC) and has no typed result.

#include "jobs/ac/jobs/ac_measurement_job.hpp"
#include "jobs/calibration/calibration_data_parameters.hpp"
#include "jobs/calibration/set_calibration_data_parameters_json.hpp"
#include "jobs/model/job_names.hpp"

using SetCalibrationDataJob = AcMeasurementJob<SetCalibrationDataParameters, JobNames::SET_CALIBRATION_DATA_JOB_NAME>;

extern template class AcMeasurementJob<SetCalibrationDataParameters, JobNames::SET_CALIBRATION_DATA_JOB_NAME>;
