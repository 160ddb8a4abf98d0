#include "common/hidden_argument_values.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace vorlan_python {

namespace {

constexpr const char* CAPSULE_NAME = "vorlan_link.hidden_argument_values";
constexpr std::string_view SIGNATURES_START = "The following argument types are supported:\n";
constexpr std::string_view VALUES_START = "\nInvoked with:";
constexpr const char* NOT_SHOWN = "The values given are not shown, since they may hold a password.";

// The function as Python calls it, with what the refusal needs. It lives in the capsule that is
// the function object's self, so it goes with that object.
struct HiddenFunction {
    py::object original;
    py::object owner;
    std::string name;   // as the binding library names the function in its refusal
    std::string shown;  // "VorlanLink.__init__"
    std::string doc;
    std::vector<HiddenParameter> parameters;
    bool overloaded = false;  // then the refusal names the types given, not an argument
    PyMethodDef definition{};
};

std::string typeName(PyObject* value) {
    return Py_TYPE(value)->tp_name;
}

// The binding library's own conversion decides, so this diagnosis and the call agree on every
// value. Its conversion may run a value's own code (__index__), which cannot fail the check.
bool accepts(HiddenParameter::Kind kind, PyObject* value) {
    const py::handle argument(value);
    try {
        switch (kind) {
            case HiddenParameter::Kind::TEXT:
                static_cast<void>(argument.cast<std::string>());
                return true;
            case HiddenParameter::Kind::UNSIGNED_32:
                static_cast<void>(argument.cast<std::uint32_t>());
                return true;
        }
    } catch (const py::cast_error&) {
    } catch (const py::error_already_set&) {
    }
    return false;
}

// What is wrong with a value the conversion refused, from its type alone.
std::string refusal(const HiddenParameter& parameter, PyObject* value) {
    const std::string argument = "argument '" + std::string(parameter.name) + "' ";
    switch (parameter.kind) {
        case HiddenParameter::Kind::TEXT:
            if (PyUnicode_Check(value)) return argument + "must be text with a UTF-8 form, and this str has none";
            return argument + "must be str, bytes or bytearray, not " + typeName(value);
        case HiddenParameter::Kind::UNSIGNED_32:
            if (PyFloat_Check(value)) return argument + "must be an integer, not " + typeName(value);
            if (PyIndex_Check(value)) return argument + "must be an integer from 0 to 4294967295";
            return argument + "must be an integer (typing.SupportsInt | typing.SupportsIndex), not " + typeName(value);
    }
    return argument + "cannot be converted";
}

std::string keywordName(PyObject* key) {
    try {
        return py::repr(key).cast<std::string>();
    } catch (const py::error_already_set&) {
        return "that is not text";
    } catch (const py::cast_error&) {
        return "that is not text";
    }
}

// "(int, str; value=list)": what a refusal of an overloaded method can say. Self is shown only when
// it is not of the class.
std::string typesGiven(const HiddenFunction& function, PyObject* const* args, std::size_t positional,
                       PyObject* kwnames) {
    std::size_t first = 0;
    if (positional > 0) {
        const int ofOwner = PyObject_IsInstance(args[0], function.owner.ptr());
        if (ofOwner < 0) PyErr_Clear();
        if (ofOwner == 1) first = 1;
    }
    std::string types =
        first == 1 ? "the values given after self are of the types (" : "the values given are of the types (";
    for (std::size_t i = first; i < positional; ++i) {
        if (i > first) types += ", ";
        types += typeName(args[i]);
    }
    const std::size_t keywords = kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    for (std::size_t k = 0; k < keywords; ++k) {
        types += k == 0 ? (positional > first ? "; " : "") : ", ";
        types +=
            keywordName(PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k))) + "=" + typeName(args[positional + k]);
    }
    return types + ")";
}

// The first fault of the call, the way the binding library matches arguments to parameters: the
// positional ones in order after self, then each keyword by name, then the conversions.
std::string fault(const HiddenFunction& function, PyObject* const* args, std::size_t positional, PyObject* kwnames) {
    if (positional == 0) return "it is called without the object it belongs to";
    const int ofOwner = PyObject_IsInstance(args[0], function.owner.ptr());
    if (ofOwner < 0) PyErr_Clear();
    if (ofOwner != 1) {
        return "self must be a " + function.owner.attr("__name__").cast<std::string>() + ", not " + typeName(args[0]);
    }
    const std::vector<HiddenParameter>& parameters = function.parameters;
    --positional;
    if (positional > parameters.size()) {
        return "it takes at most " + std::to_string(parameters.size()) + " arguments besides self, and " +
               std::to_string(positional) + " were given";
    }
    std::vector<PyObject*> given(parameters.size(), nullptr);
    for (std::size_t i = 0; i < positional; ++i) {
        given[i] = args[1 + i];
    }
    const std::size_t keywords = kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    for (std::size_t k = 0; k < keywords; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k));
        std::size_t index = 0;
        while (index < parameters.size() && PyUnicode_CompareWithASCIIString(key, parameters[index].name) != 0) {
            ++index;
        }
        if (index == parameters.size()) return "it has no keyword argument " + keywordName(key);
        if (given[index] != nullptr) return "argument '" + std::string(parameters[index].name) + "' is given twice";
        given[index] = args[1 + positional + k];
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (given[i] == nullptr) {
            if (parameters[i].required) return "argument '" + std::string(parameters[i].name) + "' is missing";
        } else if (!accepts(parameters[i].kind, given[i])) {
            return refusal(parameters[i], given[i]);
        }
    }
    return "they do not fit its signature";
}

// The accepted signatures from the binding library's refusal, which lists them before the values.
std::string signatures(std::string_view original) {
    const std::size_t from = original.find(SIGNATURES_START);
    const std::size_t to = original.find(VALUES_START);
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) return {};
    return std::string(original.substr(from, to - from));
}

// Raises the TypeError as `raise TypeError(message) from None` would.
void raiseTypeError(const std::string& message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    PyObject* error = text == nullptr ? nullptr : PyObject_CallOneArg(PyExc_TypeError, text);
    Py_XDECREF(text);
    if (error == nullptr) return;  // the failure to make it is raised instead
    PyException_SetCause(error, nullptr);
    PyErr_SetObject(PyExc_TypeError, error);
    Py_DECREF(error);
}

PyObject* callHidden(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    auto* function = static_cast<HiddenFunction*>(PyCapsule_GetPointer(capsule, CAPSULE_NAME));
    if (function == nullptr) return nullptr;
    PyObject* result = PyObject_Vectorcall(function->original.ptr(), args, static_cast<std::size_t>(nargs), kwnames);
    if (result != nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)) return result;
    std::string message;
    try {
        // Taken out of the indicator here and dropped at the end of the scope, whatever happens.
        py::error_already_set refused;
        const std::string original = py::str(refused.value()).cast<std::string>();
        if (!original.starts_with(function->name + "(): incompatible ")) {
            // Raised by the function itself, which never quotes a value it was given.
            refused.restore();
            return nullptr;
        }
        const auto positional = static_cast<std::size_t>(nargs);
        const std::string why = function->overloaded ? typesGiven(*function, args, positional, kwnames)
                                                     : fault(*function, args, positional, kwnames);
        message =
            function->shown + "(): incompatible arguments: " + why + ".\n" + signatures(original) + "\n" + NOT_SHOWN;
    } catch (const std::exception&) {
        PyErr_Clear();
        message = function->shown + "(): incompatible arguments. " + NOT_SHOWN;
    }
    raiseTypeError(message);
    return nullptr;
}

void deleteHidden(PyObject* capsule) {
    delete static_cast<HiddenFunction*>(PyCapsule_GetPointer(capsule, CAPSULE_NAME));
}

void hide(py::handle owner, const char* name, std::span<const HiddenParameter> parameters, bool overloaded) {
    auto made = std::make_unique<HiddenFunction>();
    HiddenFunction& function = *made;
    function.overloaded = overloaded;
    // The class attribute is the method's function; its self is the first argument of each call.
    function.original = py::getattr(owner, name);
    function.owner = py::reinterpret_borrow<py::object>(owner);
    function.name = name;
    function.shown = owner.attr("__name__").cast<std::string>() + "." + name;
    const py::object doc = function.original.attr("__doc__");
    if (!doc.is_none()) function.doc = doc.cast<std::string>();
    function.parameters.assign(parameters.begin(), parameters.end());
    function.definition.ml_name = function.name.c_str();
    function.definition.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&callHidden));
    function.definition.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    function.definition.ml_doc = doc.is_none() ? nullptr : function.doc.c_str();
    py::capsule self(made.get(), CAPSULE_NAME, &deleteHidden);
    made.release();
    const py::object module = owner.attr("__module__");
    auto callable =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(&function.definition, self.ptr(), module.ptr()));
    if (!callable) throw py::error_already_set();
    auto method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(callable.ptr()));
    if (!method) throw py::error_already_set();
    py::setattr(owner, name, method);
}

}  // namespace

void hideArgumentValues(py::handle owner, const char* name, std::span<const HiddenParameter> parameters) {
    hide(owner, name, parameters, false);
}

void hideArgumentValuesOfOverloads(py::handle owner, const char* name) {
    hide(owner, name, {}, true);
}

}  // namespace vorlan_python
