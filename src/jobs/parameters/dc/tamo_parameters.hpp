#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Potentiostatic or galvanostatic polarisation (chronoamperometry, chronopotentiometry): holds
// `bias` for at most `duration` and records the response. `bias` is a potential in V on a
// potentiostat switched on potentiostatically, a current in A otherwise. The values go to the
// workstation unchecked.
struct TamoParameters {
    double bias;
    double duration;          // maximum runtime of the job
    double output_data_rate;  // in Hz
    bool autorange;           // automatic current range switching, up to 50 Hz output
    double current_range;     // maximum absolute current in A, used without autorange

    friend bool operator==(const TamoParameters&, const TamoParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(TamoParameters, (), (bias, duration, output_data_rate, autorange, current_range))

template <>
struct ParameterXmlForm<TamoParameters> : DescribedParameterXmlForm<TamoParameters> {};
