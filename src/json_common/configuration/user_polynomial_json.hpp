#pragma once
// The polynomial that turns a channel's raw signal into its DC value. The client only carries the
// coefficients; the workstation evaluates them.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <utility>
#include <vector>

struct UserPolynomial {
    // The identity mapping y = 0 + 1 x: what a channel uses when nobody configured it.
    static std::vector<double> defaultCoefficients() { return {0.0, 1.0}; }

    UserPolynomial() : coefficients(defaultCoefficients()) {}
    // An empty list means "not configured" and gives the default; a later assignment to
    // coefficients stores whatever is assigned.
    UserPolynomial(std::vector<double> coefficients_)
        : coefficients(coefficients_.empty() ? defaultCoefficients() : std::move(coefficients_)) {}

    // Lexicographic by value; the first position whose values differ decides (a NaN there orders
    // neither way), otherwise the shorter list is less.
    bool operator<(const UserPolynomial& other) const;
    friend bool operator==(const UserPolynomial&, const UserPolynomial&) = default;

    std::vector<double> coefficients;
};

// An array of the coefficients as floating-point numbers, in order.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const UserPolynomial& polynomial);

// An array of numbers; a value that is not an array, or an empty array, gives the default
// coefficients. A non-number element throws boost::system::system_error (not_number).
UserPolynomial tag_invoke(boost::json::value_to_tag<UserPolynomial>, const boost::json::value& in);
