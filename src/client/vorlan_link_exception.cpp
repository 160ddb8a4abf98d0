#include "client/vorlan_link_exception.hpp"

#include "json_common/logging/error_formatters.hpp"

namespace {

// Templates and parameters can come from the workstation; one that does not fit its parameters
// must not turn the exception into a formatting failure and lose the error it carries, so such a
// text falls back to the bare template.
std::string formatOnce(const ErrorObject& error) {
    try {
        return ErrorFormatters::DefaultErrorFormatter{}.getFormatted(error);
    } catch (const ErrorFormatters::FormatError&) {
        return error.getMessageFormatString();
    }
}

}  // namespace

VorlanLinkException::VorlanLinkException(const ErrorObject& error) : error(error), message(formatOnce(this->error)) {}

const char* VorlanLinkException::what() const noexcept {
    return message.c_str();
}
