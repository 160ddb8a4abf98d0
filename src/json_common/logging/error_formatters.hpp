#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json_common/logging/error_object.hpp"
#include "json_common/logging/error_parameter.hpp"

namespace ErrorFormatters {

// Raised where the standard formatting library would raise its format error: a template the "{}"
// grammar rejects, a placeholder beyond the parameters, or a spec the value's kind does not take.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AbstractFormatter {
public:
    virtual ~AbstractFormatter() = default;
    virtual std::string getFormatted(const ErrorObject& error) const = 0;
};

class DefaultErrorFormatter : public AbstractFormatter {
public:
    std::string getFormatted(const ErrorObject& error) const override;
};

// The "{}" template language of the standard formatting library over error parameters: automatic
// and positional ids, "{{" and "}}", and the standard format spec of each parameter's kind. A
// width or precision above 4096, or fields that together would make more than 64 KiB beyond what
// the text parameters hold, raise FormatError.
std::string vformat(std::string_view templ, std::span<const ErrorParameter> args);

// One parameter with one format spec (the text between ':' and '}').
std::string formatParameter(const ErrorParameter& value, std::string_view spec);

inline constexpr std::size_t MAX_PARAMETERS = 6;

// The error's text where it is shown or stored: formatted, or the bare template when the template
// does not fit its parameters. Templates and parameters can come from the workstation, and a
// formatting failure there must not cost the error itself, or a result that carries it.
std::string formattedOrTemplate(const ErrorObject& error);

}  // namespace ErrorFormatters

// No parameters: the template unchanged. One to six: substituted. More: a fixed complaint.
std::string format_with_dynamic_params(std::string_view templ, const std::vector<ErrorParameter>& params);
