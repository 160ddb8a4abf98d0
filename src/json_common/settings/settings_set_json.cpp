/*
 * Builds the JSON object of a settings update, choosing the getter for each setting by its type.
 * That choice matters because a getter of the wrong kind throws.
 */
#include "json_common/settings/settings_set_json.hpp"

#include <boost/json/object.hpp>

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const SettingsSet& settings) {
    json::object object;
    for (const auto& [name, setting] : settings) {
        switch (setting.getType()) {
            case Setting::Type::BOOL:
                object.insert_or_assign(name, setting.getBoolValue());
                break;
            case Setting::Type::INT:
                object.insert_or_assign(name, static_cast<std::int64_t>(setting.getIntValue()));
                break;
            case Setting::Type::DOUBLE:
                object.insert_or_assign(name, setting.getDoubleValue());
                break;
            case Setting::Type::STRING:
                object.insert_or_assign(name, setting.getStringValue());
                break;
            // Adds no member, so a name that entered the set only through a lookup with the
            // mutable operator[] is not sent.
            case Setting::Type::UNINITIALIZED:
                break;
        }
    }
    out = std::move(object);
}
