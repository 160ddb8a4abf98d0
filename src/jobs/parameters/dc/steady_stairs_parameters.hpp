#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Slow steps from `start_value` to `end_value`; a step ends once the measured quantity changes by
// less than `stability_tolerance` per second (after `hold_time`), or after `step_time`. Potentials
// in V on a potentiostat switched on potentiostatically, currents in A otherwise. The values go to
// the workstation unchecked.
struct SteadyStairsParameters {
    double start_value;
    double end_value;
    double step_time;  // maximum duration of a step
    double step_height;
    double hold_time;            // time within a step after which the tolerance applies
    double stability_tolerance;  // absolute change per second below which the step is over
    double output_data_rate;     // in Hz
    bool autorange;              // automatic current range switching, up to 50 Hz output
    double current_range;        // maximum absolute current in A, used without autorange

    friend bool operator==(const SteadyStairsParameters&, const SteadyStairsParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SteadyStairsParameters, (),
                      (start_value, end_value, step_time, step_height, hold_time, stability_tolerance, output_data_rate,
                       autorange, current_range))

template <>
struct ParameterXmlForm<SteadyStairsParameters> : DescribedParameterXmlForm<SteadyStairsParameters> {};
