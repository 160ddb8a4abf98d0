#include "xml/legacy_wave_table.hpp"

#include <cstring>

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

}  // namespace VXml::Legacy
