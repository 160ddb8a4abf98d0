#pragma once
// Exact conversion of JSON numbers to 64-bit integers. Boost.JSON's own conversion lets a double
// equal to 2^63 (signed) or 2^64 (unsigned) through to a cast that is out of range for the target,
// which turns a bad value from the wire into a wrong one; these refuse it like any other inexact
// number.

#include <boost/json/error.hpp>
#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <cmath>
#include <cstdint>

namespace JsonNumbers {

inline constexpr double TWO_POW_63 = 9223372036854775808.0;
inline constexpr double TWO_POW_64 = 18446744073709551616.0;

// A non-negative signed integer, any unsigned integer, or an integral double in [0, 2^64).
// Other numbers give not_exact, other kinds not_number.
inline std::uint64_t toUInt64(const boost::json::value& v, boost::system::error_code& ec) noexcept {
    ec = {};
    switch (v.kind()) {
        case boost::json::kind::uint64:
            return v.get_uint64();
        case boost::json::kind::int64:
            if (v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
            break;
        case boost::json::kind::double_: {
            const double d = v.get_double();
            if (d >= 0.0 && d < TWO_POW_64 && std::trunc(d) == d) return static_cast<std::uint64_t>(d);
            break;
        }
        default:
            ec = boost::json::error::not_number;
            return 0;
    }
    ec = boost::json::error::not_exact;
    return 0;
}

// Throws boost::system::system_error with the code above.
inline std::uint64_t toUInt64(const boost::json::value& v) {
    boost::system::error_code ec;
    const auto result = toUInt64(v, ec);
    if (ec) throw boost::system::system_error(ec);
    return result;
}

// Any signed integer, an unsigned integer below 2^63, or an integral double in [-2^63, 2^63).
inline std::int64_t toInt64(const boost::json::value& v, boost::system::error_code& ec) noexcept {
    ec = {};
    switch (v.kind()) {
        case boost::json::kind::int64:
            return v.get_int64();
        case boost::json::kind::uint64:
            if (v.get_uint64() < static_cast<std::uint64_t>(TWO_POW_63))
                return static_cast<std::int64_t>(v.get_uint64());
            break;
        case boost::json::kind::double_: {
            const double d = v.get_double();
            if (d >= -TWO_POW_63 && d < TWO_POW_63 && std::trunc(d) == d) return static_cast<std::int64_t>(d);
            break;
        }
        default:
            ec = boost::json::error::not_number;
            return 0;
    }
    ec = boost::json::error::not_exact;
    return 0;
}

}  // namespace JsonNumbers
