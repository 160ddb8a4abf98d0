#include "jobs/calibration/calibration_types_enum.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// Indexed by the enumerator's value.
constexpr std::array<std::string_view, 22> TEXTS{
    "dump",
    "load",
    "dc",
    "main_shunts_dc",
    "external_potentiostat_dc",
    "filter",
    "gain",
    "tbx_filter",
    "tbx_gain",
    "tbx8_filter",
    "tbx8_gain",
    "tbx8_dc_gain",
    "voltage_range",
    "shunt_open",
    "shunt_load",
    "shunt_short",
    "shunt_reference",
    "main_voltage_range",
    "main_shunt_open",
    "main_shunt_load",
    "main_shunt_short",
    "reference_adc",
};

}  // namespace

std::string calibrationTypesEnumToString(CalibrationTypesEnum type) {
    // Compared as unsigned, so negative values fall outside the table as well.
    const auto index = static_cast<std::uint32_t>(type);
    if (index >= TEXTS.size()) return std::string(TEXTS[static_cast<std::size_t>(CalibrationTypesEnum::DC)]);
    return std::string(TEXTS[index]);
}
