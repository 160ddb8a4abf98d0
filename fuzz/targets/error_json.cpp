// An error object as the workstation writes it inside replies: parsed like every incoming message,
// read (which never throws), formatted by its own template and parameters, and written back.
// Formatting may refuse a template with FormatError; nothing else may escape.
#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json_common/logging/error_formatters.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"

namespace json = boost::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code ec;
    const json::value parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size), ec, {},
                                           LinkJsonSession::incomingParseOptions());
    if (ec) return 0;
    const ErrorObject error = json::value_to<ErrorObject>(parsed);
    try {
        (void)error.getMessageFormatted();
    } catch (const ErrorFormatters::FormatError&) {
    }
    try {
        (void)ErrorFormatters::DefaultErrorFormatter{}.getFormatted(error);
    } catch (const ErrorFormatters::FormatError&) {
    }
    // What was read is written back and read again as the same kind of object.
    const json::value written = json::value_from(error);
    (void)json::value_to<ErrorObject>(written);
    if (parsed.is_object()) {
        const json::object reply{{"type", "REPLY"}, {"status", "FAILED"}, {"error", parsed}};
        (void)LinkJsonSession::getError(reply);
    }
    return 0;
}
