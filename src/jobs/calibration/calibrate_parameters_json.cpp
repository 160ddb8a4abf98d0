/*
 * Builds the JSON object of a calibration job's parameters: the two lists are filled as arrays of
 * their own, then moved into the object.
 */
#include "jobs/calibration/calibrate_parameters_json.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const CalibrateParametersString& parameters) {
    json::array indexes;
    indexes.reserve(parameters.indexes.size());
    for (const std::uint64_t index : parameters.indexes) indexes.emplace_back(index);
    json::array paths;
    paths.reserve(parameters.paths.size());
    for (const std::string& path : parameters.paths) paths.emplace_back(path);

    json::object object;
    object.reserve(4);
    object.emplace("calibration_type", parameters.calibration_type);
    object.emplace("calibration_path", parameters.calibration_path);
    object.emplace("indexes", std::move(indexes));
    object.emplace("paths", std::move(paths));
    // Assigned last, so an exception while the arrays or the object are built leaves the caller's
    // value as it was.
    out = std::move(object);
}
