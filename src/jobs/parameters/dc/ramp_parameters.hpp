#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// A ramp from `start_value` to `end_value` at `scan_rate`, in steps (linear sweep, staircase,
// current-voltage characteristic). Potentials in V on a potentiostat switched on
// potentiostatically, currents in A otherwise. The values go to the workstation unchecked.
struct RampParameters {
    double start_value;
    double end_value;
    double scan_rate;
    double step_height;       // 0: the smallest step
    double output_data_rate;  // in Hz
    bool autorange;           // automatic current range switching, up to 50 Hz output
    double current_range;     // maximum absolute current in A, used without autorange

    friend bool operator==(const RampParameters&, const RampParameters&) = default;
};
// The JSON keys and XML children follow the workstation's order, which is not the layout's.
BOOST_DESCRIBE_STRUCT(RampParameters, (),
                      (output_data_rate, current_range, start_value, end_value, scan_rate, step_height, autorange))

template <>
struct ParameterXmlForm<RampParameters> : DescribedParameterXmlForm<RampParameters> {};
