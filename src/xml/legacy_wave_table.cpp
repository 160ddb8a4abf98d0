/*
 * Reads the wave size a path declares and the table text that holds one wave of a given size per
 * row, and counts in slots what several such tables cost. The functions share no state.
 */
#include "xml/legacy_wave_table.hpp"

#include <cstring>

#include "json_common/memory/input_allowance.hpp"
#include "xml/csv_parser.hpp"

namespace VXml::Legacy {

namespace {
// What files of the old layout meant when a path named no wave size.
constexpr std::int64_t DEFAULT_WAVE_SIZE = 256;
}  // namespace

std::int64_t readPathWaveSize(const tinyxml2::XMLElement* path) {
    std::int64_t size = DEFAULT_WAVE_SIZE;
    if (path == nullptr || path->QueryInt64Attribute("wave-size", &size) != tinyxml2::XML_SUCCESS) {
        return DEFAULT_WAVE_SIZE;
    }
    return size < 0 ? 0 : size;
}

bool parseFixedSizeWaveTable(std::vector<std::vector<double>>& waves, const char* text, std::size_t rows,
                             std::size_t waveSize) {
    // std::strlen needs a real string, so a null text goes through the size check as an empty one.
    if (text == nullptr) {
        text = "";
    }
    if (!CsvParser::fitsInText(rows, waveSize, std::strlen(text))) {
        return false;
    }
    waves.assign(rows, {});
    CsvParser parser(waves, text);
    return parser.parseWave(waveSize);
}

std::uint64_t fixedSizeWaveTableSlots(std::size_t rows, const std::vector<std::size_t>& waveSizes) {
    std::uint64_t slots = 0;
    for (const std::size_t size : waveSizes) {
        // For 10 rows and sizes 256 and 0, the calls get 2560 and 0 values, each with 10 lists;
        // saturation keeps the sum from wrapping to a small count.
        slots = InputAllowance::addSaturated(
            slots, InputAllowance::slots(InputAllowance::mulSaturated(rows, size), std::uint64_t{rows}));
    }
    return slots;
}

}  // namespace VXml::Legacy
