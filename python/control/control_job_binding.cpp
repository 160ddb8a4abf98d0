// The docstrings of the control job frame.

#include "control/control_job_binding.hpp"

#include <string>

#include "common/docstring_lines.hpp"

namespace vorlan_python {

// Builds the text in one pass. The line break put in front keeps the first entry on a line of its
// own, so beep's "Beep job" gets the same four blanks as the lines below it.
std::string docstring(const std::vector<const char*>& lines) {
    std::string out = "\n";
    for (const char* text : lines) {
        // Compares the pointer, not the characters: the marker is known by its address, so this
        // test has to come before the one for an empty line.
        if (text == INDENT_ONLY) {
            docLine(out, 4, "");
        } else if (*text == '\0') {
            out += '\n';
        } else {
            docLine(out, 4, text);
        }
    }
    return out;
}

std::string docstring(const std::vector<const char*>& lines, const RequestExample& example) {
    std::string out = docstring(lines);
    out += '\n';
    docLine(out, 4, ".. collapse:: WebSocket JSON Example");
    out += '\n';
    docLine(out, 7, ".. code-block:: json");
    out += '\n';
    docLine(out, 10, "{");
    docLine(out, 12, "\"do\": \"/job/start\",");
    docLine(out, 12, "\"job\": {");
    docLine(out, 14, std::string("\"type\": \"") + example.type + "\",");
    // A job without fields, such as get_date_time, gets its braces on one line.
    if (example.parameters.empty() && example.parameterLines.empty()) {
        docLine(out, 14, "\"parameters\": {}");
    } else {
        docLine(out, 14, "\"parameters\": {");
        for (std::size_t i = 0; i < example.parameters.size(); ++i) {
            const ExampleField& field = example.parameters[i];
            // Name and value go in unescaped, so a text value brings its own quotes. A comma
            // follows all but the last: with beep's two fields, "frequency" (0 + 1 < 2) has one
            // and "duration" does not.
            docLine(
                out, 16,
                std::string("\"") + field.name + "\": " + field.value + (i + 1 < example.parameters.size() ? "," : ""));
        }
        for (const char* text : example.parameterLines) docLine(out, 0, text);
        docLine(out, 14, "}");
    }
    docLine(out, 12, "},");
    const std::string requestId = example.requestId != nullptr ? example.requestId : exampleRequestId(example.type);
    docLine(out, 12, "\"request_id\": \"" + requestId + "\"");
    docLine(out, 10, "}");
    return out;
}

std::string parametersDoc(const char* parametersName) {
    return std::string(
               "object with the parameters that were passed to the constructor of type "
               ":class:`vorlan_link.control.") +
           parametersName + "`";
}

}  // namespace vorlan_python
