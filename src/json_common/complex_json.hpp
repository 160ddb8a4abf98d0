#pragma once
// JSON forms of complex calibration data: one complex number {"real", "imag"}, and a spectrum, a
// map from frequency to complex value whose keys are the frequencies as "{:.15e}" texts.
//
// The overloads live in boost::json because the types are the standard library's own; they are
// found through the conversion tags.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <complex>
#include <map>

// Frequency (ascending) to complex value.
using ComplexSpectrum = std::map<double, std::complex<double>>;

namespace boost::json {

// Needs an object whose "real" and "imag" are floating-point numbers (an integer such as 0 is
// refused). Throws boost::system::system_error: not_object, out_of_range (member missing) or
// not_double.
std::complex<double> tag_invoke(value_to_tag<std::complex<double>>, const value& in);

// Members in ascending frequency order; two frequencies that agree in sixteen significant digits
// share one key, which keeps its place and takes the later value.
void tag_invoke(value_from_tag, value& out, const ComplexSpectrum& spectrum);

// Needs an object (else system_error not_object). Each key must be a number over its whole text,
// read independently of the process locale: a key that is not a number or is NaN throws
// std::invalid_argument("stod"), one beyond the double range std::out_of_range("stod"). Values
// are read as complex numbers; keys equal in value keep the later member.
ComplexSpectrum tag_invoke(value_to_tag<ComplexSpectrum>, const value& in);

}  // namespace boost::json
