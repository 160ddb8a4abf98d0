/*
 * Converts the impedance header to and from JSON by delegating each list to the conversion of its
 * element type, while the base's columns travel under "meta". The reader first checks that the
 * seven members exist with the right kind, and only then converts anything.
 */
#include "json_common/protocol/livedataheadereis_json.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const LiveDataHeaderEis& header) {
    json::object meta;
    meta.emplace("dimensions", ColumnList::texts(header.columns, &ColumnHeader::dimension));
    // The urn of a meta column is not written, so it comes back empty after a round trip.
    meta.emplace("units", ColumnList::texts(header.columns, &ColumnHeader::unit));

    json::object object;
    // The names held by the header are ignored here. One that carries other names, or the empty
    // ones of a default header, does not compare equal to what is read back.
    object.emplace("measurement_type", LiveDataHeaderEis::MEASUREMENT_TYPE);
    object.emplace("measurement_type_short", LiveDataHeaderEis::MEASUREMENT_TYPE_SHORT);
    // value_from runs the element's own writer for each entry and keeps the list order.
    object.emplace("impedances", json::value_from(header.impedances));
    object.emplace("paths", json::value_from(header.paths));
    object.emplace("async_paths", json::value_from(header.async_paths));
    object.emplace("potentiostats", json::value_from(header.potentiostats));
    object.emplace("meta", std::move(meta));
    out = std::move(object);
}

LiveDataHeaderEis tag_invoke(json::value_to_tag<LiveDataHeaderEis>, const json::value& in) {
    const auto* object = in.if_object();
    if (!object) return {};
    const auto* type = LenientJson::ifString(*object, "measurement_type");
    const auto* typeShort = LenientJson::ifString(*object, "measurement_type_short");
    const auto* meta = object->if_contains("meta");
    const auto* impedances = object->if_contains("impedances");
    const auto* paths = object->if_contains("paths");
    const auto* asyncPaths = object->if_contains("async_paths");
    const auto* potentiostats = object->if_contains("potentiostats");
    // Converting a non-array to a vector would throw; this test turns that case into the empty
    // header instead. Empty arrays pass, as does an empty "meta" object, which gives no columns.
    if (!type || !typeShort || !meta || !meta->is_object() || !impedances || !impedances->is_array() || !paths ||
        !paths->is_array() || !asyncPaths || !asyncPaths->is_array() || !potentiostats || !potentiostats->is_array()) {
        return {};
    }
    LiveDataHeaderEis header;
    header.measurement_type = std::string(*type);
    header.measurement_type_short = std::string(*typeShort);
    header.columns = json::value_to<std::vector<ColumnHeader>>(*meta);
    // An impedance entry that is not an object becomes an empty record rather than being skipped,
    // so later entries keep their positions. If an element throws, the partly filled local header
    // is discarded.
    header.impedances = json::value_to<std::vector<ImpedanceDataHeader>>(*impedances);
    header.paths = json::value_to<std::vector<PathDataHeader>>(*paths);
    header.async_paths = json::value_to<std::vector<PathDataHeader>>(*asyncPaths);
    header.potentiostats = json::value_to<std::vector<PotentiostatDataHeader>>(*potentiostats);
    return header;
}
