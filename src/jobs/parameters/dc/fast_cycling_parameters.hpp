#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Fast cycling: a whole charge/discharge cycling inside one job, so no dead time lies between the
// steps. The cell jumps to `first_step`, holds it for `step_time` (or until a turn boundary is
// crossed, with `turn_limit_check`), jumps to `second_step`, and so on; after the last step the
// output is set to `end_value`. Step and end values are potentials on a potentiostat switched on
// potentiostatically, currents otherwise (and the turn boundaries the other quantity). The values
// go to the workstation unchecked.
struct FastCyclingParameters {
    double first_step;
    double second_step;
    double end_value;         // protective value after the last step
    double step_time;         // maximum hold time of one step
    double output_data_rate;  // in Hz
    double num_cycles;        // full cycles (first then second step); 0.5: the first step alone
    bool autorange;           // automatic current range switching, up to 50 Hz output
    double current_range;     // maximum absolute current, used without autorange
    bool turn_limit_check;    // end a step early at a turn boundary
    double upper_turn_boundary;
    double lower_turn_boundary;

    friend bool operator==(const FastCyclingParameters&, const FastCyclingParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(FastCyclingParameters, (),
                      (first_step, second_step, end_value, step_time, output_data_rate, num_cycles, autorange,
                       current_range, turn_limit_check, upper_turn_boundary, lower_turn_boundary))

template <>
struct ParameterXmlForm<FastCyclingParameters> : DescribedParameterXmlForm<FastCyclingParameters> {};
