#pragma once
// One quotient the workstation computes from two parallel signal paths. Any two paths may be
// paired, so quantities other than impedances (an admittance, say) can be measured directly.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <string>

struct ImpedanceConfiguration {
    std::string numerator;       // the path whose value is divided
    std::string denominator;     // the path it is divided by
    std::string impedance_name;  // empty: the workstation names the quotient

    friend bool operator==(const ImpedanceConfiguration&, const ImpedanceConfiguration&) = default;
};

// {"numerator", "denominator", "impedance_name"}, in this order.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ImpedanceConfiguration& configuration);

// Lenient: a value that is not an object, or a member that is missing or not a string, gives empty
// texts.
ImpedanceConfiguration tag_invoke(boost::json::value_to_tag<ImpedanceConfiguration>, const boost::json::value& in);
