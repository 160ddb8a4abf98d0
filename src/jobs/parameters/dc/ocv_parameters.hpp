#pragma once

#include <boost/describe.hpp>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"

// Open-circuit voltage: measures for at most `duration` and outputs data at `output_data_rate`.
// The values go to the workstation unchecked.
struct OcvParameters {
    double duration;          // maximum runtime of the job
    double output_data_rate;  // in Hz

    friend bool operator==(const OcvParameters&, const OcvParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(OcvParameters, (), (duration, output_data_rate))

template <>
struct ParameterXmlForm<OcvParameters> : DescribedParameterXmlForm<OcvParameters> {};
