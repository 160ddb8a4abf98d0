#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// AC cyclic voltammetry: the cyclic voltammetry scan without iR-drop compensation, with an AC
// signal of the given amplitude and frequency on top. In spite of its name a DC job: its live data
// are DC live data. The values go to the workstation unchecked.
struct AcCvParameters {
    double start_value;
    double first_vertex;   // first reversing value
    double second_vertex;  // second reversing value
    double end_value;
    double scan_rate;         // magnitude of the slew rate
    double output_data_rate;  // in Hz
    double num_cycles;        // full cycles; half cycles as .5
    bool autorange;           // automatic current range switching, up to 50 Hz output
    double current_range;     // maximum absolute current, used without autorange
    bool turn_limit_check;    // reverse the scan at the two boundaries below
    double upper_turn_boundary;
    double lower_turn_boundary;
    double step_height;  // 0: the smallest step
    double ac_amplitude;
    double ac_frequency;

    friend bool operator==(const AcCvParameters&, const AcCvParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(AcCvParameters, (),
                      (start_value, first_vertex, second_vertex, end_value, scan_rate, output_data_rate, num_cycles,
                       autorange, current_range, turn_limit_check, upper_turn_boundary, lower_turn_boundary,
                       step_height, ac_amplitude, ac_frequency))

template <>
struct ParameterXmlForm<AcCvParameters> : DescribedParameterXmlForm<AcCvParameters> {};
