/*
 * Converts the enumerator form of the calibration parameters to the text form, copying path,
 * indexes and paths unchecked.
 */
#include "jobs/calibration/calibrate_parameters.hpp"

CalibrateParametersString toCalibrateParametersString(const CalibrateParameters& parameters) {
    return CalibrateParametersString{calibrationTypesEnumToString(parameters.calibration_type),
                                     parameters.calibration_path, parameters.indexes, parameters.paths};
}
