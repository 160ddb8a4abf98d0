#pragma once
// The library's own JSON forms of complex calibration data: one complex number {"real", "imag"},
// and a spectrum, a map from frequency to complex value whose keys are the frequencies as
// "{:.15e}" texts.
//
// The types are the standard library's, so a program may well convert them in a form of its own
// through boost::json's customisation point. The library's readers and writers therefore call
// these functions by name, never that customisation point, and its overloads for these types
// (json_common/complex_json.hpp) are inline and only where a program includes them: whatever
// definitions a program brings, the library reads and writes the workstation's form.

#include <boost/json/value.hpp>
#include <complex>
#include <map>

// Frequency (ascending) to complex value.
using ComplexSpectrum = std::map<double, std::complex<double>>;

namespace ComplexJsonForm {

// Needs an object whose "real" and "imag" are floating-point numbers (an integer such as 0 is
// refused). Throws boost::system::system_error: not_object, out_of_range (member missing) or
// not_double.
std::complex<double> readComplex(const boost::json::value& in);

// Members in ascending frequency order; two frequencies that agree in sixteen significant digits
// share one key, which keeps its place and takes the later value.
boost::json::value writeSpectrum(const ComplexSpectrum& spectrum);

// Needs an object (else system_error not_object). Each key must be a number over its whole text,
// read independently of the process locale: a key that is not a number or is NaN throws
// std::invalid_argument("stod"), one beyond the double range std::out_of_range("stod"). Values
// are read as complex numbers; keys equal in value keep the later member.
ComplexSpectrum readSpectrum(const boost::json::value& in);

}  // namespace ComplexJsonForm
