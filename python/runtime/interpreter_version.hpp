#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlan_python {

// The module runs only on the interpreter line it was compiled for: the running version must start
// with the compiled "major.minor" and not continue with another digit (3.13 is not 3.130).
// Returns the ImportError text for a mismatch, nothing when the interpreter fits.
std::optional<std::string> interpreterVersionMismatch(std::string_view compiled, std::string_view running);

}  // namespace vorlan_python
