#pragma once
// Argument errors that show no value. When the binding library cannot convert the arguments of a
// call, its TypeError quotes the repr of every value given ("Invoked with: 'h', 1994, 0, 'user',
// '<the password>'"), and a traceback, a log or a bug report would carry it on. Any binding can be
// handed a password or a settings value by mistake (a dict of settings, the password text where a
// number belongs), so no binding of the module quotes one: every function, method, static method
// and property setter is hidden once the module is registered, and a binding added later is
// covered without a word of its own. A hidden function stays the function object the binding
// library made, with its signature, docstring, overloads and conversions, at the cost of one direct
// call; only that refusal is raised anew: the types given (or, where the parameters are described
// here, the argument at fault and what it takes), the accepted signatures, and no value. Call with
// the interpreter lock held.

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

// Hides the method `name` of the class `owner`, bound with the parameters `parameters` (after
// self): its refusal names the argument at fault, without the values, not chained to the original
// one.
void hideArgumentValues(pybind11::handle owner, const char* name, std::span<const HiddenParameter> parameters);

// Hides every binding of `module`, its submodules and their classes (nested ones too) that is not
// hidden yet: their refusals name the type of each value given. Call once, after every registration.
void hideArgumentValuesEverywhere(pybind11::module_& module);

}  // namespace vorlan_python
