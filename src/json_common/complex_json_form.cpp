#include "json_common/complex_json.hpp"

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/value_to.hpp>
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

namespace boost::json {

std::complex<double> tag_invoke(value_to_tag<std::complex<double>>, const value& in) {
    const auto& object = in.as_object();
    return {object.at("real").as_double(), object.at("imag").as_double()};
}

void tag_invoke(value_from_tag, value& out, const ComplexSpectrum& spectrum) {
    object result;
    result.reserve(spectrum.size());
    for (const auto& [frequency, z] : spectrum) {
        object entry;
        entry.emplace("real", z.real());
        entry.emplace("imag", z.imag());
        result.insert_or_assign(frequencyKey(frequency), std::move(entry));
    }
    out = std::move(result);
}

ComplexSpectrum tag_invoke(value_to_tag<ComplexSpectrum>, const value& in) {
    const auto& object = in.as_object();
    ComplexSpectrum spectrum;
    for (const auto& member : object) {
        const double frequency = frequencyFromKey(member.key());
        spectrum.insert_or_assign(frequency, value_to<std::complex<double>>(member.value()));
    }
    return spectrum;
}

}  // namespace boost::json
