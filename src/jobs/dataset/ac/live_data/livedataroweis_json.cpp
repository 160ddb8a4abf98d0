/*
 * Turns the event object of a row event into a LiveDataRowEis. tag_invoke is the hook that
 * json::value_to finds; it hands an object on to liveDataRowEisFromEvent, which checks the shape
 * of all lists first and converts their elements only afterwards.
 */
#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"

#include "jobs/model/live_data/number_arrays_json.hpp"

namespace json = boost::json;

LiveDataRowEis tag_invoke(json::value_to_tag<LiveDataRowEis>, const json::value& value) {
    const json::object* event = value.if_object();
    if (event == nullptr) return {};
    return liveDataRowEisFromEvent(*event);
}

LiveDataRowEis liveDataRowEisFromEvent(const json::object& event) {
    // All six are looked up before any is converted: an incomplete row is not an error.
    const json::value* impedances = event.if_contains("impedances");
    const json::value* paths = event.if_contains("paths");
    const json::value* pathsWaves = event.if_contains("paths_waves");
    const json::value* asyncPaths = event.if_contains("async_paths");
    const json::value* potentiostats = event.if_contains("potentiostats");
    const json::value* meta = event.if_contains("meta");
    for (const json::value* part : {impedances, paths, pathsWaves, asyncPaths, potentiostats, meta}) {
        if (part == nullptr || !part->is_array()) return {};
    }

    // The argument order must match the constructor: the first five parameters share the type
    // Table, so a swapped pair would still compile and fill the wrong members.
    return LiveDataRowEis(LiveDataJson::toDoubleTable(*impedances), LiveDataJson::toDoubleTable(*paths),
                          LiveDataJson::toDoubleTable(*pathsWaves), LiveDataJson::toDoubleTable(*asyncPaths),
                          LiveDataJson::toDoubleTable(*potentiostats), LiveDataJson::toDoubles(*meta));
}
