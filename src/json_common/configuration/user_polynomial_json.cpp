/*
 * Orders coefficient lists and converts them to and from a plain JSON array.
 */
#include "json_common/configuration/user_polynomial_json.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value_to.hpp>

namespace json = boost::json;

bool UserPolynomial::operator<(const UserPolynomial& other) const {
    const auto& a = coefficients;
    const auto& b = other.coefficients;
    // {0, 1} against {0, 1, 2} finds no difference in the shared positions, so the lengths decide
    // and the shorter list is less; {0, 2} against {0, 1, 5} is settled at index 1.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return a.size() < b.size();
}

void tag_invoke(json::value_from_tag, json::value& out, const UserPolynomial& polynomial) {
    json::array array;
    array.reserve(polynomial.coefficients.size());
    for (double c : polynomial.coefficients) array.emplace_back(c);
    out = std::move(array);
}

UserPolynomial tag_invoke(json::value_to_tag<UserPolynomial>, const json::value& in) {
    const auto* array = in.if_array();
    if (!array || array->empty()) return UserPolynomial{};
    std::vector<double> coefficients;
    coefficients.reserve(array->size());
    // Whole numbers such as 1 convert to double here as well.
    for (const auto& element : *array) coefficients.push_back(json::value_to<double>(element));
    return UserPolynomial(std::move(coefficients));
}
