/*
 * Keeps the last calibration value received as a kind plus one member per kind. beginRun clears
 * them all; extractJobResult then walks the message down to the typed value, converts it by its
 * kind text and records the kind last.
 */
#include "jobs/calibration/get_calibration_data_job.hpp"

#include <boost/json/value_to.hpp>
#include <limits>

#include "json_common/complex_json_form.hpp"
#include "json_common/jobs/joboptions_json.hpp"

namespace json = boost::json;

namespace {

// Throws if the value is no array or an element is no number; integers are accepted, so [1, 2.5]
// gives 1.0 and 2.5.
std::vector<double> toDoubles(const json::value& value) {
    const json::array& array = value.as_array();
    std::vector<double> values;
    values.reserve(array.size());
    for (const json::value& element : array) values.push_back(element.to_number<double>());
    return values;
}

}  // namespace

GetCalibrationDataJob::GetCalibrationDataJob(const GetCalibrationDataParameters& parameters)
    : Base(parameters, JobOptions{}) {}

void GetCalibrationDataJob::beginRun() {
    dataType = CalibrationDataTypeEnum::UNDEFINED;
    // NaN marks the number as not received, since 0.0 could be a real reading.
    floatData = std::numeric_limits<double>::quiet_NaN();
    floatVectorData.clear();
    spectraData.clear();
    stringData.clear();
}

void GetCalibrationDataJob::extractJobResult(const json::object& message) {
    const json::value* result = message.if_contains("result");
    if (result == nullptr || !result->is_object()) return;
    const json::value* data = result->get_object().if_contains("data");
    if (data == nullptr || !data->is_object()) return;
    const json::value* type = data->get_object().if_contains("type");
    if (type == nullptr || !type->is_string()) return;
    const json::value* value = data->get_object().if_contains("value");
    // Null and booleans end quietly here, but other mismatches go on to the conversion: "float"
    // with the value "1.5" throws in to_number.
    if (value == nullptr || value->is_null() || value->is_bool()) return;
    const auto kind = CalibrationDataKind::fromText(type->get_string());
    if (!kind) return;

    // Each value is converted completely before the job changes, and the kind is recorded together
    // with its value: a value that does not convert leaves the job reporting what it held before,
    // not a kind whose member is from an earlier run.
    switch (*kind) {
        case CalibrationDataTypeEnum::FLOAT:
            floatData = value->to_number<double>();
            break;
        case CalibrationDataTypeEnum::FLOAT_VECTOR:
            floatVectorData = toDoubles(*value);
            break;
        case CalibrationDataTypeEnum::SPECTRA:
            spectraData = ComplexJsonForm::readSpectrum(*value);
            break;
        case CalibrationDataTypeEnum::STRING:
            stringData = std::string(value->as_string());
            break;
        // fromText does not return this kind; the case completes the switch over the enumeration.
        case CalibrationDataTypeEnum::UNDEFINED:
            return;
    }
    dataType = *kind;
}
