#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// The wave job for large waveforms: the values lie in a file uploaded to the workstation before
// (a resource, named by `resource_id`) and are output one after the other at `value_rate`, the
// whole file `repetitions` times, each with `bias` added. All values of one file are voltages or
// all are currents. Nothing here is checked, not even that the resource exists: the workstation
// judges the parameters.
struct WaveFileParameters {
    double output_data_rate;  // the workstation oversamples internally
    double value_rate;        // values of the file per second
    std::uint64_t repetitions = 1;
    double current_range;     // maximum absolute current
    std::string resource_id;  // as the session's resource operations report it
    double bias = 0.0;        // added to every value of the file

    friend bool operator==(const WaveFileParameters&, const WaveFileParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(WaveFileParameters, (),
                      (output_data_rate, value_rate, repetitions, current_range, resource_id, bias))

template <>
struct ParameterXmlForm<WaveFileParameters> : DescribedParameterXmlForm<WaveFileParameters> {};
