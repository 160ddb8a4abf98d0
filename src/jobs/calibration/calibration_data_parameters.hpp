#pragma once
// What the two calibration data service jobs are given: which value of calibration data to read
// or write (calibration type, calibration path, indexes) and, for writing, the value itself.
// Neither has an XML form, and neither is ever read back from JSON.

#include <boost/describe/class.hpp>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jobs/model/parameter_xml_form.hpp"

struct GetCalibrationDataParameters {
    std::string calibration_type;  // a calibration type's wire text, or any text
    std::string calibration_path;
    std::vector<std::uint64_t> indexes;

    friend bool operator==(const GetCalibrationDataParameters&, const GetCalibrationDataParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(GetCalibrationDataParameters, (), (calibration_type, calibration_path, indexes))

// Only the value member that `data_type` names is sent; the others are ignored whatever they hold.
struct SetCalibrationDataParameters {
    std::string calibration_type;
    std::string calibration_path;
    std::vector<std::uint64_t> indexes;
    std::string data_type;  // "float", "float_vector", "spectra", "string", or any text (then no value)
    double float_data = 0.0;
    std::vector<double> float_vector_data;
    std::map<double, std::complex<double>> spectra_data;
    std::string string_data;

    friend bool operator==(const SetCalibrationDataParameters&, const SetCalibrationDataParameters&) = default;
};

template <>
struct ParameterXmlForm<GetCalibrationDataParameters> : NoParameterXmlForm<GetCalibrationDataParameters> {};
template <>
struct ParameterXmlForm<SetCalibrationDataParameters> : NoParameterXmlForm<SetCalibrationDataParameters> {};
