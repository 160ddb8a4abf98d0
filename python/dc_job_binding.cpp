// The docstrings of the DC job frame, made from each technique's texts.

#include "dc_job_binding.hpp"

#include <algorithm>
#include <string>

namespace vorlan_python {

namespace {

constexpr const char* INDENT = "    ";

// Here depth counts steps of INDENT, not spaces: depth 3 starts the text at column 12. A depth of
// zero adds no indentation.
void line(std::string& out, int depth, const std::string& text) {
    for (int i = 0; i < depth; ++i) out += INDENT;
    out += text;
    out += '\n';
}

std::string dashed(std::string type) {
    std::replace(type.begin(), type.end(), '_', '-');
    return type;
}

}  // namespace

// Uses the one field list twice, first for the :param entries and then for the JSON example, so
// the order of fields sets the order in both.
std::string constructorDoc(const TechniqueText& technique, const std::vector<FieldText>& fields) {
    std::string out = "\n";
    line(out, 1, technique.title);
    out += '\n';
    for (const auto& paragraph : technique.paragraphs) {
        for (const char* text : paragraph) line(out, 1, text);
        out += '\n';
    }
    for (const FieldText& field : fields) {
        const std::string entry = std::string(":param ") + field.name + ":";
        // A single text follows the parameter name on its line. Several become bullets one step
        // deeper, and an empty list leaves the bare ":param name:" line.
        if (field.text.size() == 1) {
            line(out, 1, entry + " " + field.text.front());
        } else {
            line(out, 1, entry);
            for (const char* point : field.text) line(out, 2, std::string("* ") + point);
        }
    }
    // These two parameters are appended whatever the fields are, and they do not appear in the
    // JSON example below.
    line(out, 1, ":param meta_data: dict[str, str] with user-defined key-value pairs");
    line(out, 1, ":param stop_conditions: list of stop condition objects from :ref:`python_stopconditions`");
    out += '\n';
    line(out, 1, ".. collapse:: WebSocket JSON Example");
    out += '\n';
    line(out, 2, ".. code-block:: json");
    out += '\n';
    line(out, 3, "{");
    line(out, 4, "\"do\": \"/job/start\",");
    line(out, 4, "\"job\": {");
    line(out, 5, std::string("\"type\": \"") + technique.type + "\",");
    line(out, 5, "\"parameters\": {");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The example text is inserted unquoted, so "true" comes out as a JSON boolean. The last
        // field gets no comma: with five fields, i = 4 is the one without.
        line(out, 6,
             std::string("\"") + fields[i].name + "\": " + fields[i].example + (i + 1 < fields.size() ? "," : ""));
    }
    line(out, 5, "}");
    line(out, 4, "},");
    line(out, 4, "\"request_id\": \"" + dashed(technique.type) + "-job-uuid-example\"");
    line(out, 3, "}");
    return out;
}

std::string parametersPropertyDoc(const char* parametersName) {
    return std::string(
               "object with the parameters that were passed to the constructor of type "
               ":class:`vorlan_link.meas.") +
           parametersName + "`";
}

}  // namespace vorlan_python
