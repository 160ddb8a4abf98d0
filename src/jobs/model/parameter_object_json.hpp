#pragma once
// The JSON form of a job's parameter structure: the "parameters" object of a job request and of
// job information.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <concepts>
#include <utility>

#include "json_common/described_json.hpp"

namespace JobParameterJson {

// A structure with a reader of its own (the impedance parameters, which fall back to defaults
// instead of refusing) keeps it; every other structure is read strictly from its member list.
template <class P>
concept HasOwnJsonReader = requires(const boost::json::value& v) {
    { tag_invoke(boost::json::value_to_tag<P>{}, v) } -> std::same_as<P>;
};

// One member per member of P, in the order of its member list (or P's own writer). A writer that
// produces something other than an object gives the empty object, so "parameters" stays an object.
template <class P>
boost::json::object toObject(const P& parameters) {
    boost::json::value v = boost::json::value_from(parameters);
    if (auto* object = v.if_object()) return std::move(*object);
    return {};
}

// Throws boost::system::system_error ("boost.json" category) for a value that does not fit.
template <class P>
P fromJson(const boost::json::value& v) {
    if constexpr (HasOwnJsonReader<P>) {
        return boost::json::value_to<P>(v);
    } else {
        return DescribedJson::readStrict<P>(v);
    }
}

}  // namespace JobParameterJson
