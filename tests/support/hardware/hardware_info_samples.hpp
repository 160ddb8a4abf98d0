#pragma once
// A device tree as the workstation reports it, with one entry in every list so that a test can
// take any member away, and with values that bend the text forms (tiny and huge doubles, a negative
// index, markup characters in texts).

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

namespace HardwareSamples {

inline boost::json::object fullTree() {
    return boost::json::parse(R"({
        "workstation": {"protocol_version": 12, "serial_number": "QN4-0042", "model_name": "QN4 <lab> & \"B\"",
                        "mode": "EMULATION", "firmware_version": "3.1", "firmware_build_id": "b77",
                        "cpu_card_uuid": "u-1", "system_mac": "00:11:22:33:44:55", "system_name": "bench"},
        "paths": [{"url": "MAIN:1:POT:U", "urn": "123:POT:U", "sampling": "simultan", "source": "voltage",
                   "relevance": 1,
                   "gain_ranges": [{"index": 0, "enabled": true, "nominal_gain": 10.5},
                                   {"index": -4, "enabled": false, "nominal_gain": 0.1}],
                   "filter_ranges": [{"index": 1, "enabled": false, "frequency": 1e6}]},
                  {"url": "TBX8:1:CH2", "urn": "", "sampling": "high_precision", "source": "input",
                   "relevance": 0.000001, "gain_ranges": [], "filter_ranges": []}],
        "potentiostats": [{"url": "MAIN:1:POT", "urn": "123:POT", "identifier": "pot-a", "serialnumber": "123",
                           "software": "2.0", "has_calibration_data": true, "dac_resolution": 20,
                           "current_ranges": [{"index": 3, "enabled": true, "current": 0.001, "resistance": 1000},
                                              {"index": 4, "enabled": false, "current": 1e-9, "resistance": 1e9}],
                           "voltage_ranges": [{"index": 0, "voltage": 100000}],
                           "bandwidth_ranges": [{"index": 2, "enabled": false}],
                           "compliance_ranges": [{"index": 1, "compliance": 12.5}]}],
        "cards": [{"name": "TBX", "symbol": "T", "serialnumber": "9", "firmware": "1.0", "hardware": "B"}],
        "unknown_key": [1, 2, 3]
    })")
        .as_object();
}

}  // namespace HardwareSamples
