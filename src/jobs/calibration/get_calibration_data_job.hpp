#pragma once
// The service job that reads one value of calibration data back from the workstation and keeps it
// as a typed result: the kind received last and one member per kind. Each reading replaces the
// kind and the member of that kind only; the other members keep what earlier runs left.

#include <boost/json/object.hpp>
#include <complex>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "jobs/calibration/calibration_data_parameters.hpp"
#include "jobs/calibration/calibration_data_type_enum.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"

class GetCalibrationDataJob
    : public MeasurementJobTemplate<GetCalibrationDataParameters, JobNames::GET_CALIBRATION_DATA_JOB_NAME> {
    using Base = MeasurementJobTemplate<GetCalibrationDataParameters, JobNames::GET_CALIBRATION_DATA_JOB_NAME>;

public:
    using Base::Base;
    // Empty metadata, default options, nothing received yet.
    explicit GetCalibrationDataJob(const GetCalibrationDataParameters& parameters);

    // Reads result.data {"type", "value"}. A missing or ill-kinded "result", "data", "type" or
    // "value" (null and booleans included), or a kind text that is none of the four, changes
    // nothing and raises nothing. A value that does not convert to its kind raises the reader's
    // error (boost::system::system_error; std::invalid_argument or std::out_of_range for a spectrum
    // key that is no number) and leaves the kind and every member as they were.
    void extractJobResult(const boost::json::object& message) override;
    // A run starts with nothing received: its end without data reads as such, not as the last run's.
    void beginRun() override;

    CalibrationDataTypeEnum getCalibrationDataType() const { return dataType; }
    // Each returns its own member whatever kind was received last: ask getCalibrationDataType first.
    double getFloatData() const { return floatData; }
    std::vector<double> getFloatVectorData() const { return floatVectorData; }
    std::map<double, std::complex<double>> getSpectraData() const { return spectraData; }
    std::string getStringData() const { return stringData; }

private:
    CalibrationDataTypeEnum dataType = CalibrationDataTypeEnum::UNDEFINED;
    double floatData = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> floatVectorData;
    std::map<double, std::complex<double>> spectraData;
    std::string stringData;
};
