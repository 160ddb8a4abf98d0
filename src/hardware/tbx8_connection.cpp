/*
 * Derives a TBX8 channel's name and signal path from its card and connector numbers, and orders
 * connections so that a std::set can hold them.
 */
#include "hardware/tbx8_connection.hpp"

std::string Tbx8Connection::getChannelName() const {
    return "TBX8-" + std::to_string(card_index) + "-CH" + std::to_string(connector_index);
}

// Polynomial, dimension and unit do not enter, so connections differing only in those share one
// path.
std::string Tbx8Connection::getPath() const {
    const std::string card = std::to_string(card_index);
    const std::string connector = std::to_string(connector_index);
    return "TBX8:" + card + ":CH" + connector + "~TBX8:" + card + ":ADC" + connector;
}

bool Tbx8Connection::operator<(const Tbx8Connection& other) const {
    if (card_index != other.card_index) return card_index < other.card_index;
    if (connector_index != other.connector_index) return connector_index < other.connector_index;
    // Neither before the other when the polynomials are equivalent (equal, or a NaN decides).
    if (polynomial < other.polynomial) return true;
    // Without this reverse test, a larger polynomial would fall through to the dimension and could
    // wrongly sort first.
    if (other.polynomial < polynomial) return false;
    if (dimension != other.dimension) return dimension < other.dimension;
    return unit < other.unit;
}
