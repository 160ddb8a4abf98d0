#pragma once
// Connections the configuration builders name instead of URIs: the slot of an external
// potentiostat on the extension bus card, and one channel of a TBX8 add-on card.

#include <cstdint>
#include <string>

#include "json_common/configuration/user_polynomial_json.hpp"

struct PotConnection {
    std::uint64_t card_index = 0;
    std::uint64_t connector_index = 0;

    friend bool operator==(const PotConnection&, const PotConnection&) = default;
};

struct Tbx8Connection {
    std::uint64_t card_index = 0;
    std::uint64_t connector_index = 0;
    UserPolynomial polynomial;
    // Empty: the builder's default.
    std::string dimension;
    std::string unit;

    friend bool operator==(const Tbx8Connection&, const Tbx8Connection&) = default;

    // "TBX8-{card}-CH{connector}"
    std::string getChannelName() const;
    // "TBX8:{card}:CH{connector}~TBX8:{card}:ADC{connector}"
    std::string getPath() const;

    // Member by member in declaration order; the first that differs decides. Connections with a
    // NaN where their polynomials first differ are ordered by dimension and unit.
    bool operator<(const Tbx8Connection& other) const;
};

// The impedance between two add-on card channels; an empty name gives "numerator/denominator"
// of the channel names.
struct Tbx8ImpedanceConfiguration {
    Tbx8Connection numerator;
    Tbx8Connection denominator;
    std::string impedance_name;

    friend bool operator==(const Tbx8ImpedanceConfiguration&, const Tbx8ImpedanceConfiguration&) = default;
};
