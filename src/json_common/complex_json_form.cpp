#include "json_common/complex_json_form.hpp"

#include <array>
#include <boost/json/object.hpp>
#include <cmath>
#include <stdexcept>
#include <string>

#include "json_common/logging/error_formatters.hpp"
#include "json_common/number_text.hpp"

namespace {

std::string frequencyKey(double frequency) {
    const std::array<ErrorParameter, 1> args{ErrorParameter{std::in_place_index<1>, frequency}};
    return ErrorFormatters::vformat("{:.15e}", args);
}

// Keys read as the standard string-to-double conversion reads them, but without its dependence on
// LC_NUMERIC: a comma-decimal locale would stop every key at its point and fold all frequencies of
// a decade into one.
double frequencyFromKey(std::string_view key) {
    const auto parsed = NumberText::toDoubleLeading(key);
    if (!parsed) {
        if (parsed.error() == std::errc::result_out_of_range) throw std::out_of_range("stod");
        throw std::invalid_argument("stod");
    }
    // A NaN key would break the map's ordering.
    if (std::isnan(*parsed)) throw std::invalid_argument("stod");
    return *parsed;
}

}  // namespace

namespace ComplexJsonForm {

std::complex<double> readComplex(const boost::json::value& in) {
    const auto& object = in.as_object();
    return {object.at("real").as_double(), object.at("imag").as_double()};
}

boost::json::value writeSpectrum(const ComplexSpectrum& spectrum) {
    boost::json::object result;
    result.reserve(spectrum.size());
    for (const auto& [frequency, z] : spectrum) {
        boost::json::object entry;
        entry.emplace("real", z.real());
        entry.emplace("imag", z.imag());
        result.insert_or_assign(frequencyKey(frequency), std::move(entry));
    }
    return result;
}

ComplexSpectrum readSpectrum(const boost::json::value& in) {
    const auto& object = in.as_object();
    ComplexSpectrum spectrum;
    for (const auto& member : object) {
        const double frequency = frequencyFromKey(member.key());
        spectrum.insert_or_assign(frequency, readComplex(member.value()));
    }
    return spectrum;
}

}  // namespace ComplexJsonForm
