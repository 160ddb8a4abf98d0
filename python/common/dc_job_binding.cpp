// The docstrings of the DC job frame, made from each technique's texts.

#include "common/dc_job_binding.hpp"

#include <string>

#include "common/docstring_lines.hpp"

namespace vorlan_python {

// Writes the reference text of a DC job constructor and of a job's parameters property, which the
// impedance frame uses too. The constructor text walks one field list twice, for the parameter
// entries and for the JSON request, so names and order agree in both.
std::string constructorDoc(const TechniqueText& technique, const std::vector<FieldText>& fields) {
    std::string out = "\n";
    docLevel(out, 1, technique.title);
    out += '\n';
    for (const auto& paragraph : technique.paragraphs) {
        for (const char* text : paragraph) docLevel(out, 1, text);
        out += '\n';
    }
    for (const FieldText& field : fields) docParam(out, field.name, field.text);
    docLevel(out, 1, ":param meta_data: dict[str, str] with user-defined key-value pairs");
    docLevel(out, 1, ":param stop_conditions: list of stop condition objects from :ref:`python_stopconditions`");
    out += '\n';
    docLevel(out, 1, ".. collapse:: WebSocket JSON Example");
    out += '\n';
    docLevel(out, 2, ".. code-block:: json");
    out += '\n';
    docLevel(out, 3, "{");
    docLevel(out, 4, "\"do\": \"/job/start\",");
    docLevel(out, 4, "\"job\": {");
    docLevel(out, 5, std::string("\"type\": \"") + technique.type + "\",");
    docLevel(out, 5, "\"parameters\": {");
    // Each example is inserted verbatim, so it must already be valid JSON. With three fields the
    // first two lines end in a comma and the last does not; without fields the object stays empty.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        docLevel(out, 6,
                 std::string("\"") + fields[i].name + "\": " + fields[i].example + (i + 1 < fields.size() ? "," : ""));
    }
    docLevel(out, 5, "}");
    docLevel(out, 4, "},");
    docLevel(out, 4, "\"request_id\": \"" + exampleRequestId(technique.type) + "\"");
    docLevel(out, 3, "}");
    return out;
}

// The literal opens a backtick that the last piece closes, so the class name is passed without its
// module.
std::string parametersPropertyDoc(const char* parametersName) {
    return std::string(
               "object with the parameters that were passed to the constructor of type "
               ":class:`vorlan_link.meas.") +
           parametersName + "`";
}

}  // namespace vorlan_python
