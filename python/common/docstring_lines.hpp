#pragma once
// Docstrings are reStructuredText built line by line; the job frames share these pieces.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vorlan_python {

// One line indented by `spaces`.
inline void docLine(std::string& out, std::size_t spaces, const std::string& text) {
    out.append(spaces, ' ');
    out += text;
    out += '\n';
}

// One line at a nesting level of four spaces each.
inline void docLevel(std::string& out, std::size_t depth, const std::string& text) {
    docLine(out, 4 * depth, text);
}

// A ":param" entry one level in: a single text on its line, several as a bullet list beneath.
inline void docParam(std::string& out, const std::string& name, const std::vector<const char*>& texts) {
    const std::string entry = ":param " + name + ":";
    if (texts.size() == 1) {
        docLevel(out, 1, entry + " " + texts.front());
        return;
    }
    docLevel(out, 1, entry);
    for (const char* point : texts) docLevel(out, 2, std::string("* ") + point);
}

// The request id of an example request: the job type with hyphens for underscores.
inline std::string exampleRequestId(std::string type) {
    std::replace(type.begin(), type.end(), '_', '-');
    return type + "-job-uuid-example";
}

}  // namespace vorlan_python
