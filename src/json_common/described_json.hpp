#pragma once
// Strict reading of structures described with Boost.Describe: every member is required, keys are
// matched exactly and read in the order of the member list, other keys are ignored, and the first
// bad member throws boost::system::system_error with its "boost.json" code. Boost's own conversion
// of described structures refuses extra keys, which the workstation is free to send.

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/system/system_error.hpp>

#include "json_common/json_numbers.hpp"

namespace DescribedJson {

template <class T>
constexpr bool isDescribedStruct = boost::describe::has_describe_members<T>::value && !std::is_union_v<T>;

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsVectorOfDescribed : std::false_type {};
template <class T, class A>
struct IsVectorOfDescribed<std::vector<T, A>> : std::bool_constant<isDescribedStruct<T>> {};

[[noreturn]] inline void raise(boost::json::error e) {
    boost::system::error_code ec = e;
    throw boost::system::system_error(ec);
}

template <class T>
T readStrict(const boost::json::value& v);

// One member value: described structures (and lists of them) go through the strict reader again,
// everything else through Boost.JSON's own conversion.
template <class M>
M readMember(const boost::json::value& v) {
    if constexpr (isDescribedStruct<M>) {
        return readStrict<M>(v);
    } else if constexpr (std::is_same_v<M, std::uint64_t>) {
        // Boost lets a double of exactly 2^64 reach an out-of-range cast; refuse it as inexact.
        return JsonNumbers::toUInt64(v);
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
        boost::system::error_code ec;
        auto value = JsonNumbers::toInt64(v, ec);
        if (ec) throw boost::system::system_error(ec);
        return value;
    } else if constexpr (IsVectorOfDescribed<M>::value) {
        const auto* array = v.if_array();
        if (!array) raise(boost::json::error::not_array);
        M out;
        out.reserve(array->size());
        for (const auto& item : *array) out.push_back(readStrict<typename M::value_type>(item));
        return out;
    } else {
        auto r = boost::json::try_value_to<M>(v);
        if (!r) throw boost::system::system_error(r.error());
        return std::move(*r);
    }
}

template <class T>
T readStrict(const boost::json::value& v) {
    static_assert(isDescribedStruct<T>, "readStrict needs a structure described with BOOST_DESCRIBE_STRUCT");
    const auto* object = v.if_object();
    if (!object) raise(boost::json::error::not_object);
    T out{};
    using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        const boost::json::value* field = object->if_contains(member.name);
        if (!field) raise(boost::json::error::size_mismatch);
        using M = std::remove_cvref_t<decltype(out.*member.pointer)>;
        out.*member.pointer = readMember<M>(*field);
    });
    return out;
}

// The writer side needs nothing special: members in description order, which is what
// boost::json::value_from does for a described structure.
template <class T>
boost::json::value write(const T& value) {
    return boost::json::value_from(value);
}

}  // namespace DescribedJson
