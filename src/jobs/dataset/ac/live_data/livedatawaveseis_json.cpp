#include "jobs/dataset/ac/live_data/livedatawaveseis_json.hpp"

#include "jobs/model/live_data/number_arrays_json.hpp"

namespace json = boost::json;

namespace {

// The workstation may leave the position out or send something else than a number; only a
// number that does not fit is a defect.
std::uint64_t readPosition(const json::value* value) {
    if (value == nullptr || !value->is_number()) return 0;
    return LiveDataJson::toUnsignedExact(*value);
}

}  // namespace

LiveDataWavesEis tag_invoke(json::value_to_tag<LiveDataWavesEis>, const json::value& value) {
    const json::object* event = value.if_object();
    if (event == nullptr) return {};
    return liveDataWavesEisFromEvent(*event);
}

LiveDataWavesEis liveDataWavesEisFromEvent(const json::object& event) {
    const json::value* pathsWaves = event.if_contains("paths_waves");
    if (pathsWaves == nullptr || !pathsWaves->is_array()) return {};

    auto waves = LiveDataJson::toDoubleTable(*pathsWaves);
    const std::uint64_t offset = readPosition(event.if_contains("offset"));
    const std::uint64_t fullWaveSize = readPosition(event.if_contains("full_wave_size"));
    return LiveDataWavesEis(std::move(waves), offset, fullWaveSize);
}
