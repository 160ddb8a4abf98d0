#pragma once

#include <cstdint>
#include <string>
#include <variant>

// One message parameter. The alternative order is part of the JSON and file forms: they dispatch
// on the index (bool 0, double 1, signed 2, unsigned 3, text 4).
using ErrorParameter = std::variant<bool, double, std::int64_t, std::uint64_t, std::string>;
