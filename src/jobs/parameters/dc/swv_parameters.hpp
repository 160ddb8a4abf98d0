#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Square wave voltammetry: a staircase from `start_value` towards `end_value` with a rectangular
// differential pulse of `amplitude` on top; one differential pulse lasts `period`, each of its two
// halves half of it. The values go to the workstation unchecked and without units of ours.
struct SwvParameters {
    double start_value;
    double step_value;
    double amplitude;
    double end_value;  // maximum of the last step and pulse
    double period;
    double output_data_rate;
    double current_range;  // maximum absolute current

    friend bool operator==(const SwvParameters&, const SwvParameters&) = default;
};
// The JSON keys and XML children follow the workstation's order, which is not the layout's.
BOOST_DESCRIBE_STRUCT(SwvParameters, (),
                      (output_data_rate, current_range, start_value, step_value, amplitude, end_value, period))

template <>
struct ParameterXmlForm<SwvParameters> : DescribedParameterXmlForm<SwvParameters> {};
