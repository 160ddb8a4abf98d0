#pragma once
// The one way onto the client classes: VorlanLink and VorlanLinkExc are made here, as ClientMethods,
// and nowhere else, and their class objects never leave it. So every method Python can call on a
// client is added through `def`, which checks that the client belongs to this process before the
// method's own body runs: a client that a forked child inherited is refused by every method, one
// added later included, and the library's client underneath needs no check of its own.
//
// Construction and the static functions reach no existing client and take no check.

#include <pybind11/pybind11.h>

#include <span>
#include <type_traits>
#include <utility>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exc.hpp"
#include "common/hidden_argument_values.hpp"
#include "runtime/client_guard.hpp"

namespace vorlan_python {

namespace detail {

// The method as Python calls it: the same parameters and result as `method`, so the binding library
// shows the same signature, with the check in front.
template <class Method, class Result, class Self, class... Args>
auto ownProcessFirst(Method method, Result (Method::*)(Self, Args...) const) {
    return [method = std::move(method)](Self self, Args... args) -> Result {
        guardOf(self).ownProcessOnly();
        return method(std::forward<Self>(self), std::forward<Args>(args)...);
    };
}

}  // namespace detail

template <class Client, class... Bases>
class ClientMethods {
public:
    using Class = pybind11::class_<Client, Bases...>;
    using Bound = Client;
    // The raising client answers with the value alone, having raised any error.
    static constexpr bool raises = std::is_base_of_v<VorlanLinkExc, Client>;

    template <class... Extra>
    ClientMethods(pybind11::handle scope, const char* name, const Extra&... extra) : client(scope, name, extra...) {}

    // `method` is a lambda whose first parameter is the client.
    template <class Method, class... Extra>
    ClientMethods& def(const char* name, Method method, const Extra&... extra) {
        client.def(name, detail::ownProcessFirst(std::move(method), &Method::operator()), extra...);
        return *this;
    }

    template <class Init, class... Extra>
    ClientMethods& construct(Init&& init, const Extra&... extra) {
        client.def(std::forward<Init>(init), extra...);
        return *this;
    }

    // For a method (or __init__) already added that takes a secret: a refusal of its arguments
    // names the argument at fault and shows no value given.
    ClientMethods& hideArgumentValues(const char* name, std::span<const HiddenParameter> parameters) {
        vorlan_python::hideArgumentValues(client, name, parameters);
        return *this;
    }

    template <class Function, class... Extra>
    ClientMethods& defStatic(const char* name, Function&& function, const Extra&... extra) {
        client.def_static(name, std::forward<Function>(function), extra...);
        return *this;
    }

private:
    Class client;
};

using PlainClientMethods = ClientMethods<VorlanLink>;
using RaisingClientMethods = ClientMethods<VorlanLinkExc, VorlanLink>;

}  // namespace vorlan_python
