#include "client/vorlan_link_exception.hpp"

#include "json_common/logging/error_formatters.hpp"

// Templates and parameters can come from the workstation; one that does not fit its parameters
// must not turn the exception into a formatting failure and lose the error it carries.
VorlanLinkException::VorlanLinkException(const ErrorObject& error)
    : error(error), message(ErrorFormatters::formattedOrTemplate(this->error)) {}

const char* VorlanLinkException::what() const noexcept {
    return message.c_str();
}
