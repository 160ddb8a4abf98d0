/*
 * Connects the device tree structs to Boost.JSON: each overload hands the value to
 * DescribedJson::readStrict for its own type, which works from the member list given by
 * BOOST_DESCRIBE_STRUCT. The overloads share the structs' global namespace, so value_to finds them
 * by argument-dependent lookup.
 */
#include "hardware/hardware_info_json.hpp"

#include "json_common/described_json.hpp"

namespace json = boost::json;

// The unnamed tag only selects the overload, since C++ cannot overload on the return type alone.
GainRange tag_invoke(json::value_to_tag<GainRange>, const json::value& in) {
    return DescribedJson::readStrict<GainRange>(in);
}

FilterRange tag_invoke(json::value_to_tag<FilterRange>, const json::value& in) {
    return DescribedJson::readStrict<FilterRange>(in);
}

PathInfo tag_invoke(json::value_to_tag<PathInfo>, const json::value& in) {
    return DescribedJson::readStrict<PathInfo>(in);
}

CurrentRange tag_invoke(json::value_to_tag<CurrentRange>, const json::value& in) {
    return DescribedJson::readStrict<CurrentRange>(in);
}

VoltageRange tag_invoke(json::value_to_tag<VoltageRange>, const json::value& in) {
    return DescribedJson::readStrict<VoltageRange>(in);
}

BandwidthRange tag_invoke(json::value_to_tag<BandwidthRange>, const json::value& in) {
    return DescribedJson::readStrict<BandwidthRange>(in);
}

ComplianceRange tag_invoke(json::value_to_tag<ComplianceRange>, const json::value& in) {
    return DescribedJson::readStrict<ComplianceRange>(in);
}

// A member added to PotentiostatInfo must also enter its described list to be read, and is then
// required in the JSON.
PotentiostatInfo tag_invoke(json::value_to_tag<PotentiostatInfo>, const json::value& in) {
    return DescribedJson::readStrict<PotentiostatInfo>(in);
}

CardInfo tag_invoke(json::value_to_tag<CardInfo>, const json::value& in) {
    return DescribedJson::readStrict<CardInfo>(in);
}

HardwareInfo tag_invoke(json::value_to_tag<HardwareInfo>, const json::value& in) {
    return DescribedJson::readStrict<HardwareInfo>(in);
}
