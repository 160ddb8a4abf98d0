#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Normal pulse voltammetry: the waveform rests on `base_value`; each step opens with a pulse, the
// first at `start_value`, each next one `step_value` closer to `end_value`. The values go to the
// workstation unchecked and without units of ours.
struct NpvParameters {
    double base_value;  // between the pulses
    double start_value;
    double step_value;
    double end_value;
    double step_time;  // at least twice the pulse time
    double pulse_time;
    double output_data_rate;
    double current_range;  // maximum absolute current

    friend bool operator==(const NpvParameters&, const NpvParameters&) = default;
};
// The JSON keys and XML children follow the workstation's order, which is not the layout's.
BOOST_DESCRIBE_STRUCT(NpvParameters, (),
                      (output_data_rate, current_range, base_value, start_value, step_value, end_value, step_time,
                       pulse_time))

template <>
struct ParameterXmlForm<NpvParameters> : DescribedParameterXmlForm<NpvParameters> {};
