#pragma once
// The row types of the impedance tables. Their JSON form is that of a described structure: the
// member names as keys, in member order.

#include <boost/describe/class.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>

// One frequency point of a table, each measured with its own amplitude and durations.
struct EisParametersFrequencyTableEntry {
    double frequency = 0.0;        // AC frequency
    double amplitude = 0.0;        // AC peak amplitude
    double pre_duration = 0.0;     // minimum pre-conditioning time
    std::uint64_t pre_waves = 0;   // pre-conditioning sine waves
    double meas_duration = 0.0;    // minimum recording time
    std::uint64_t meas_waves = 0;  // minimum recorded sine waves

    friend bool operator==(const EisParametersFrequencyTableEntry&, const EisParametersFrequencyTableEntry&) = default;
};
BOOST_DESCRIBE_STRUCT(EisParametersFrequencyTableEntry, (),
                      (frequency, amplitude, pre_duration, pre_waves, meas_duration, meas_waves))

// One harmonic of a multisine excitation.
struct EisMultiSineTableEntry {
    std::uint64_t harmonic = 0;  // harmonic number
    double weight = 0.0;         // weight of this harmonic's amplitude

    friend bool operator==(const EisMultiSineTableEntry&, const EisMultiSineTableEntry&) = default;
};
BOOST_DESCRIBE_STRUCT(EisMultiSineTableEntry, (), (harmonic, weight))

// Strict, in member order, other keys ignored: not_object, size_mismatch for a missing member,
// not_number or not_exact for a bad one (boost::system::system_error).
EisParametersFrequencyTableEntry tag_invoke(boost::json::value_to_tag<EisParametersFrequencyTableEntry>,
                                            const boost::json::value& in);
EisMultiSineTableEntry tag_invoke(boost::json::value_to_tag<EisMultiSineTableEntry>, const boost::json::value& in);
