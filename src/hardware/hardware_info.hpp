#pragma once
// The workstation's device tree as the hardware information query reports it: its identity, the
// signal paths it can sample, its potentiostats with their ranges, and its plug-in cards. Measurement
// files carry the same description. Plain values without invariants; the member lists below fix the
// order of the JSON reading and of the XML form.

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "json_common/configuration/device/workstation_info_json.hpp"

struct GainRange {
    std::int32_t index = 0;
    bool enabled = false;
    double nominal_gain = 0.0;

    friend bool operator==(const GainRange&, const GainRange&) = default;
};
BOOST_DESCRIBE_STRUCT(GainRange, (), (index, enabled, nominal_gain))

struct FilterRange {
    std::int32_t index = 0;
    bool enabled = false;
    // The highest impedance frequency this filter allows.
    double frequency = 0.0;

    friend bool operator==(const FilterRange&, const FilterRange&) = default;
};
BOOST_DESCRIBE_STRUCT(FilterRange, (), (index, enabled, frequency))

// One measuring channel. `sampling` ("simultan", "acq", "high_precision") and `source` ("shunt",
// "voltage", "input") are kept as received: newer firmware may report kinds this library does not
// know, and a caller can still show them.
struct PathInfo {
    std::string url;
    std::string urn;
    std::string sampling;
    std::string source;
    // 0.0 (worst) to 1.0 (best).
    double relevance = 0.0;
    std::vector<GainRange> gain_ranges;
    std::vector<FilterRange> filter_ranges;

    friend bool operator==(const PathInfo&, const PathInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(PathInfo, (), (url, urn, sampling, source, relevance, gain_ranges, filter_ranges))

struct CurrentRange {
    std::int32_t index = 0;
    bool enabled = false;
    double current = 0.0;
    // Nominal shunt resistance.
    double resistance = 0.0;

    friend bool operator==(const CurrentRange&, const CurrentRange&) = default;
};
BOOST_DESCRIBE_STRUCT(CurrentRange, (), (index, enabled, current, resistance))

struct VoltageRange {
    std::int32_t index = 0;
    double voltage = 0.0;

    friend bool operator==(const VoltageRange&, const VoltageRange&) = default;
};
BOOST_DESCRIBE_STRUCT(VoltageRange, (), (index, voltage))

struct BandwidthRange {
    std::int32_t index = 0;
    bool enabled = false;

    friend bool operator==(const BandwidthRange&, const BandwidthRange&) = default;
};
BOOST_DESCRIBE_STRUCT(BandwidthRange, (), (index, enabled))

struct ComplianceRange {
    std::int32_t index = 0;
    double compliance = 0.0;

    friend bool operator==(const ComplianceRange&, const ComplianceRange&) = default;
};
BOOST_DESCRIBE_STRUCT(ComplianceRange, (), (index, compliance))

// The range indexes are the numbers the switching and range-setting jobs take.
struct PotentiostatInfo {
    // Such as "MAIN:1:POT" or "XBC:1:EXT2:POT".
    std::string url;
    // The unit's serial number followed by ":POT".
    std::string urn;
    std::string identifier;
    std::string serialnumber;
    std::string software;
    // Without calibration data the potentiostat cannot measure.
    bool has_calibration_data = false;
    std::int32_t dac_resolution = 0;
    std::vector<CurrentRange> current_ranges;
    std::vector<VoltageRange> voltage_ranges;
    std::vector<BandwidthRange> bandwidth_ranges;
    std::vector<ComplianceRange> compliance_ranges;

    friend bool operator==(const PotentiostatInfo&, const PotentiostatInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(PotentiostatInfo, (),
                      (url, urn, identifier, serialnumber, software, has_calibration_data, dac_resolution,
                       current_ranges, voltage_ranges, bandwidth_ranges, compliance_ranges))

struct CardInfo {
    std::string name;
    std::string symbol;
    std::string serialnumber;
    std::string firmware;
    std::string hardware;

    friend bool operator==(const CardInfo&, const CardInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(CardInfo, (), (name, symbol, serialnumber, firmware, hardware))

struct HardwareInfo {
    WorkstationInfo workstation;
    std::vector<PathInfo> paths;
    std::vector<PotentiostatInfo> potentiostats;
    std::vector<CardInfo> cards;

    friend bool operator==(const HardwareInfo&, const HardwareInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(HardwareInfo, (), (workstation, paths, potentiostats, cards))
