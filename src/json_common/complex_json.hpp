#pragma once
// boost::json's conversions of complex calibration data, for programs that convert these values
// with value_to and value_from: one complex number {"real", "imag"} read, and a spectrum, a map
// from frequency to complex value whose keys are the frequencies as "{:.15e}" texts, read and
// written (json_common/complex_json_form.hpp describes each form and its errors).
//
// The overloads live in boost::json because the types are the standard library's own; they are
// found through the conversion tags. They are inline and nothing of the library includes this
// header, so a program that converts these types in a form of its own simply leaves it out: its
// definitions and the library's reading and writing never meet.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "json_common/complex_json_form.hpp"

namespace boost::json {

inline std::complex<double> tag_invoke(value_to_tag<std::complex<double>>, const value& in) {
    return ComplexJsonForm::readComplex(in);
}

inline void tag_invoke(value_from_tag, value& out, const ComplexSpectrum& spectrum) {
    out = ComplexJsonForm::writeSpectrum(spectrum);
}

inline ComplexSpectrum tag_invoke(value_to_tag<ComplexSpectrum>, const value& in) {
    return ComplexJsonForm::readSpectrum(in);
}

}  // namespace boost::json
