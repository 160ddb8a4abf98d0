#pragma once
// Enumerations travel as their enumerator names, compared case-sensitively. These read the names
// from the enumeration's Boost.Describe list, so the list is the single source of the wire names.

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
#include <optional>
#include <string_view>

namespace EnumNames {

template <class E>
std::optional<std::string_view> name(E value) {
    std::optional<std::string_view> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (!found && d.value == value) found = d.name;
    });
    return found;
}

template <class E>
std::optional<E> fromName(std::string_view text) {
    std::optional<E> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (!found && text == d.name) found = d.value;
    });
    return found;
}

}  // namespace EnumNames
