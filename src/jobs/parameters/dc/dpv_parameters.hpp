#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Differential pulse voltammetry: a staircase from `start_value` towards `end_value`, with a pulse
// of `pulse_value` added on every step for `pulse_time`. The values go to the workstation
// unchecked and without units of ours.
struct DpvParameters {
    double start_value;
    double step_value;   // height of each staircase step
    double pulse_value;  // absolute height of each pulse
    double end_value;    // maximum of the last step and pulse
    double step_time;    // at least twice the pulse time
    double pulse_time;
    bool invert_pulse;  // pulses in the other direction
    double output_data_rate;
    double current_range;  // maximum absolute current

    friend bool operator==(const DpvParameters&, const DpvParameters&) = default;
};
// The JSON keys and XML children follow the workstation's order, which is not the layout's.
BOOST_DESCRIBE_STRUCT(DpvParameters, (),
                      (output_data_rate, current_range, start_value, step_value, pulse_value, invert_pulse, end_value,
                       step_time, pulse_time))

template <>
struct ParameterXmlForm<DpvParameters> : DescribedParameterXmlForm<DpvParameters> {};
