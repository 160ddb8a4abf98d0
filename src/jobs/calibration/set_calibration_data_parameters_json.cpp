/*
 * Builds the JSON form of the calibration parameters in three steps: the typed "data" object, the
 * index array, then the outer object that takes both over by move. The text in data_type decides
 * which of the value members is written, and the others are ignored.
 */
#include "jobs/calibration/set_calibration_data_parameters_json.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include "jobs/calibration/calibration_data_type_enum.hpp"
#include "json_common/complex_json_form.hpp"

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const SetCalibrationDataParameters& parameters) {
    json::object data;
    data.emplace("type", parameters.data_type);
    // Unknown text falls back to UNDEFINED, so it shares the branch that writes no "value". The
    // original text still goes out under "type".
    switch (CalibrationDataKind::fromText(parameters.data_type).value_or(CalibrationDataTypeEnum::UNDEFINED)) {
        case CalibrationDataTypeEnum::FLOAT:
            data.emplace("value", parameters.float_data);
            break;
        case CalibrationDataTypeEnum::FLOAT_VECTOR: {
            json::array values;
            values.reserve(parameters.float_vector_data.size());
            for (const double value : parameters.float_vector_data) values.emplace_back(value);
            data.emplace("value", std::move(values));
            break;
        }
        case CalibrationDataTypeEnum::SPECTRA:
            data.emplace("value", ComplexJsonForm::writeSpectrum(parameters.spectra_data));
            break;
        case CalibrationDataTypeEnum::STRING:
            data.emplace("value", parameters.string_data);
            break;
        case CalibrationDataTypeEnum::UNDEFINED:
            break;
    }

    // Written even when there are no indexes, as an empty array.
    json::array indexes;
    indexes.reserve(parameters.indexes.size());
    for (const std::uint64_t index : parameters.indexes) indexes.emplace_back(index);

    json::object object;
    object.reserve(4);
    object.emplace("calibration_type", parameters.calibration_type);
    object.emplace("calibration_path", parameters.calibration_path);
    object.emplace("indexes", std::move(indexes));
    object.emplace("data", std::move(data));
    // Assigned last, so an exception while building leaves out unchanged.
    out = std::move(object);
}
