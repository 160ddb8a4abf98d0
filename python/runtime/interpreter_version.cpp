/*
 * Compares the two version strings purely as text and words the mismatch message; the interpreter
 * itself is never queried.
 */
#include "runtime/interpreter_version.hpp"

namespace vorlan_python {

std::optional<std::string> interpreterVersionMismatch(std::string_view compiled, std::string_view running) {
    bool prefix = running.substr(0, compiled.size()) == compiled && running.size() >= compiled.size();
    // With "3.1" against "3.12.4" the '2' makes this true; the size test keeps an exact match from
    // indexing past the end.
    bool digitFollows =
        running.size() > compiled.size() && running[compiled.size()] >= '0' && running[compiled.size()] <= '9';
    if (prefix && !digitFollows) {
        return std::nullopt;
    }
    std::string text = "Python version mismatch: module was compiled for Python ";
    text += compiled;
    text += ", but the interpreter version is incompatible: ";
    text += running;
    text += ".";
    return text;
}

}  // namespace vorlan_python
