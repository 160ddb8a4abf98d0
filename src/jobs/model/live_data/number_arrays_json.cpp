#include "jobs/model/live_data/number_arrays_json.hpp"

#include <boost/json/error.hpp>
#include <boost/system/system_error.hpp>

namespace json = boost::json;

namespace LiveDataJson {

namespace {

// Being noreturn, this lets the switch branches below end without a return value.
[[noreturn]] void raise(json::error e) {
    throw boost::system::system_error(json::make_error_code(e));
}

}  // namespace

double toDouble(const json::value& value) {
    switch (value.kind()) {
        case json::kind::double_:
            return value.get_double();
        case json::kind::int64:
            // Integers beyond 2^53 in magnitude may be rounded, as a double cannot hold all of
            // them.
            return static_cast<double>(value.get_int64());
        case json::kind::uint64:
            return static_cast<double>(value.get_uint64());
        default:
            raise(json::error::not_number);
    }
}

std::vector<double> toDoubles(const json::value& value) {
    const json::array* array = value.if_array();
    if (array == nullptr) raise(json::error::not_array);
    std::vector<double> out;
    out.reserve(array->size());
    for (const json::value& entry : *array) out.push_back(toDouble(entry));
    return out;
}

std::vector<std::vector<double>> toDoubleTable(const json::value& value) {
    const json::array* array = value.if_array();
    if (array == nullptr) raise(json::error::not_array);
    std::vector<std::vector<double>> out;
    out.reserve(array->size());
    for (const json::value& row : *array) out.push_back(toDoubles(row));
    return out;
}

std::uint64_t toUnsignedExact(const json::value& value) {
    switch (value.kind()) {
        case json::kind::uint64:
            return value.get_uint64();
        case json::kind::int64:
            if (value.get_int64() < 0) raise(json::error::not_exact);
            return static_cast<std::uint64_t>(value.get_int64());
        case json::kind::double_: {
            // The order of the tests matters: NaN, negative and too large values are refused
            // before the cast, which would be undefined for them. Then 3.0 casts to 3 and compares
            // equal, while 2.5 casts to 2 and is refused.
            const double d = value.get_double();
            // 2^64 is exactly representable, and the first value out of range.
            if (!(d >= 0.0) || d >= 18446744073709551616.0 || static_cast<double>(static_cast<std::uint64_t>(d)) != d) {
                raise(json::error::not_exact);
            }
            return static_cast<std::uint64_t>(d);
        }
        default:
            raise(json::error::not_number);
    }
}

}  // namespace LiveDataJson
