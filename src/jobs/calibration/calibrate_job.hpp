#pragma once
// The job "calibrate": starts a calibration of the workstation. It is an impedance job as far as
// the session is concerned, so the live impedance data a calibration produces reaches the job's
// handlers; its outcome is its last job information, it has no typed result.

#include "jobs/ac/jobs/ac_measurement_job.hpp"
#include "jobs/calibration/calibrate_parameters.hpp"
#include "jobs/calibration/calibrate_parameters_json.hpp"
#include "jobs/calibration/calibrate_parameters_xml.hpp"
#include "jobs/model/job_names.hpp"

class CalibrateJob : public AcMeasurementJob<CalibrateParametersString, JobNames::CALIBRATE_JOB_NAME> {
    using Base = AcMeasurementJob<CalibrateParametersString, JobNames::CALIBRATE_JOB_NAME>;

public:
    using Base::Base;

    // The kind as its wire text ("dc" for a value outside the enumeration), no handlers, no
    // metadata.
    explicit CalibrateJob(const CalibrateParameters& parameters);
};

extern template class AcMeasurementJob<CalibrateParametersString, JobNames::CALIBRATE_JOB_NAME>;
