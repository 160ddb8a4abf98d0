// The docstrings of the control job frame.

#include "control_job_binding.hpp"

#include <algorithm>
#include <string>

namespace vorlan_python {

namespace {

// Appends one line to out in place, so a docstring grows in a single string. Indentation counts
// spaces and is written even for empty text: 4 with "" gives four spaces and a newline.
void line(std::string& out, std::size_t indentation, const std::string& text) {
    out.append(indentation, ' ');
    out += text;
    out += '\n';
}

// The request id of an example: the job type with hyphens for underscores.
std::string requestIdOf(std::string type) {
    // Works on the by-value copy, so the caller's text stays as it was: "a_b" ends as
    // "a-b-job-uuid-example".
    std::replace(type.begin(), type.end(), '_', '-');
    return type + "-job-uuid-example";
}

}  // namespace

std::string docstring(const std::vector<const char*>& lines) {
    std::string out = "\n";
    for (const char* text : lines) {
        // Compares addresses, not characters. The marker gives a line of four spaces, while an
        // empty string at another address falls to the next branch and gives a bare newline.
        if (text == INDENT_ONLY) {
            line(out, 4, "");
        } else if (*text == '\0') {
            out += '\n';
        } else {
            line(out, 4, text);
        }
    }
    return out;
}

std::string docstring(const std::vector<const char*>& lines, const RequestExample& example) {
    std::string out = docstring(lines);
    out += '\n';
    line(out, 4, ".. collapse:: WebSocket JSON Example");
    out += '\n';
    line(out, 7, ".. code-block:: json");
    out += '\n';
    line(out, 10, "{");
    line(out, 12, "\"do\": \"/job/start\",");
    line(out, 12, "\"job\": {");
    line(out, 14, std::string("\"type\": \"") + example.type + "\",");
    if (example.parameters.empty() && example.parameterLines.empty()) {
        line(out, 14, "\"parameters\": {}");
    } else {
        line(out, 14, "\"parameters\": {");
        for (std::size_t i = 0; i < example.parameters.size(); ++i) {
            const ExampleField& field = example.parameters[i];
            // JSON allows no trailing comma: with two fields, i = 0 gets one and i = 1 does not.
            // The value goes in verbatim, so a JSON string has to bring its own quotes.
            line(
                out, 16,
                std::string("\"") + field.name + "\": " + field.value + (i + 1 < example.parameters.size() ? "," : ""));
        }
        // Indentation 0 adds nothing, so these lines must carry their own leading spaces and
        // commas.
        for (const char* text : example.parameterLines) line(out, 0, text);
        line(out, 14, "}");
    }
    line(out, 12, "},");
    const std::string requestId = example.requestId != nullptr ? example.requestId : requestIdOf(example.type);
    line(out, 12, "\"request_id\": \"" + requestId + "\"");
    line(out, 10, "}");
    return out;
}

std::string parametersDoc(const char* parametersName) {
    return std::string(
               "object with the parameters that were passed to the constructor of type "
               ":class:`vorlan_link.control.") +
           parametersName + "`";
}

}  // namespace vorlan_python
