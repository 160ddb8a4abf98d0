/*
 * Checks the two type fields of a message before looking anything up in it, so a pointer is never
 * applied to another kind of event.
 */
#include "jobs/model/live_data/eventjsonhelpers.hpp"

namespace json = boost::json;

namespace {

bool stringAt(boost::system::error_code& ec, const json::value& value, std::string_view pointer,
              std::string_view expected) {
    const json::value* found = value.find_pointer(pointer, ec);
    if (ec || found == nullptr || !found->is_string()) return false;
    const json::string& text = found->get_string();
    return std::string_view(text.data(), text.size()) == expected;
}

}  // namespace

bool isEventOfType(boost::system::error_code& ec, const json::value& value, std::string_view typeName) {
    return stringAt(ec, value, "/type", "EVENT") && stringAt(ec, value, "/event/type", typeName);
}

const json::value* findObjectInEvent(const json::value& value, std::string_view typeName, std::string_view pointer) {
    boost::system::error_code ec;
    if (!isEventOfType(ec, value, typeName)) return nullptr;
    boost::system::error_code lookup;
    const json::value* found = value.find_pointer(pointer, lookup);
    // The result points into the message, so it is valid only while that message exists unchanged.
    return lookup ? nullptr : found;
}
