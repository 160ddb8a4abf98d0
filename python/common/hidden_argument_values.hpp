#pragma once
// Argument errors of functions that take a secret. When the binding library cannot convert the
// arguments of a call, its TypeError quotes the repr of every value given ("Invoked with: 'h',
// 1994, 0, 'user', '<the password>'"), and a traceback, a log or a bug report would carry it on.
// A function registered here keeps its signature, docstring and conversions; only that refusal is
// raised anew: the argument at fault, what it takes, the accepted signature, and no value.
// Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include <span>

namespace vorlan_python {

struct HiddenParameter {
    enum class Kind {
        TEXT,         // str (its UTF-8 form), bytes or bytearray
        UNSIGNED_32,  // an integer from 0 to 2**32 - 1
    };
    const char* name;
    Kind kind;
    bool required;
};

// Replaces the method `name` of the class `owner`, bound with the parameters `parameters` (after
// self), by one that calls it unchanged and raises the refusal without the values, not chained to
// the original one.
void hideArgumentValues(pybind11::handle owner, const char* name, std::span<const HiddenParameter> parameters);

// The same for a method with several overloads, whose refusal cannot single out one argument: it
// names the type of each value given instead.
void hideArgumentValuesOfOverloads(pybind11::handle owner, const char* name);

}  // namespace vorlan_python
