#include "common/hidden_argument_values.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace vorlan_python {

namespace {

constexpr std::string_view SIGNATURES_START = "The following argument types are supported:\n";
constexpr std::string_view VALUES_START = "\nInvoked with:";
constexpr const char* NOT_SHOWN = "The values given are not shown, since they may hold a password.";

// What the refusal of a hidden function needs.
struct HiddenFunction {
    py::object owner;   // the class or module the function belongs to
    std::string name;   // as the binding library names the function in its refusal
    std::string shown;  // "VorlanLink.__init__()", "ExportOptions.generator (its setter)"
    std::vector<HiddenParameter> parameters;
    bool described = false;  // the parameters are known: the refusal names the argument at fault
    bool takesSelf = true;   // a method or a setter, not a module's function or a static method
};

// The entry point the binding library gives every function it makes (its overload dispatcher).
using EntryPoint = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A hidden function stays the very function object the binding library made, with its signature,
// docstring, overloads and type; only the entry point of its method definition is this module's,
// which calls the library's own and rewrites a refusal. So a call costs one more direct call, and
// the refusal's details are looked up only when there is a refusal.
//
// Both are set up once, at module set-up with the interpreter lock held, and read with it held.
// The table is never destroyed: the interpreter may call a function while it shuts down, and the
// owners it holds must not be released once the interpreter is gone.
EntryPoint bindingEntryPoint = nullptr;

std::unordered_map<PyObject*, HiddenFunction>& hiddenFunctions() {
    // Keyed by the function's self, the binding library's record of it, which lives as long as it.
    static auto* const table = new std::unordered_map<PyObject*, HiddenFunction>();
    return *table;
}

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

// "(int, str; value=list)": what a refusal that cannot single out an argument can say. Self is
// shown only when it is not of the class.
std::string typesGiven(const HiddenFunction& function, PyObject* const* args, std::size_t positional,
                       PyObject* kwnames) {
    std::size_t first = 0;
    if (function.takesSelf && positional > 0) {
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

// The refusal of `function`, without the values, in place of the binding library's `original`.
std::string hiddenRefusal(const HiddenFunction& function, const std::string& original, PyObject* const* args,
                          std::size_t positional, PyObject* kwnames) {
    const std::string why = function.described ? fault(function, args, positional, kwnames)
                                               : typesGiven(function, args, positional, kwnames);
    return function.shown + ": incompatible arguments: " + why + ".\n" + signatures(original) + "\n" + NOT_SHOWN;
}

PyObject* callHidden(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* result = bindingEntryPoint(self, args, nargs, kwnames);
    if (result != nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)) return result;
    const auto& table = hiddenFunctions();
    const auto found = table.find(self);
    if (found == table.end()) return nullptr;
    const HiddenFunction& function = found->second;
    std::string message;
    try {
        // Taken out of the indicator here and dropped at the end of the scope, whatever happens.
        py::error_already_set refused;
        const std::string original = py::str(refused.value()).cast<std::string>();
        if (!original.starts_with(function.name + "(): incompatible ")) {
            // Raised by the function itself, which never quotes a value it was given.
            refused.restore();
            return nullptr;
        }
        message = hiddenRefusal(function, original, args, static_cast<std::size_t>(nargs), kwnames);
    } catch (const std::exception&) {
        PyErr_Clear();
        message = function.shown + ": incompatible arguments. " + NOT_SHOWN;
    }
    raiseTypeError(message);
    return nullptr;
}

// How a hidden function belongs to its owner.
enum class Form {
    METHOD,  // a class's function, bound to the instance it is read from
    STATIC,  // a class's static method
    PLAIN,   // a module's function
    SETTER,  // a property's setter, bound like a method
};

// The qualified name a refusal gives the owner: "VorlanLink", "SettingsSet.iterator", "_vorlan_link.xml".
std::string ownerName(py::handle owner) {
    return py::str(py::getattr(owner, PyType_Check(owner.ptr()) ? "__qualname__" : "__name__")).cast<std::string>();
}

// The method definition of a function the binding library made here, or null for one made by
// another copy of the library (another module's), whose entry point is not the one called here.
PyMethodDef* definitionOf(py::handle function) {
    if (!PyCFunction_Check(function.ptr())) return nullptr;
    py::detail::function_record* record =
        py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(function.ptr()));
    if (record == nullptr || record->def == nullptr) return nullptr;
    PyMethodDef* definition = record->def;
    if (definition->ml_flags != (METH_FASTCALL | METH_KEYWORDS)) return nullptr;
    const auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(definition->ml_meth));
    if (entry == &callHidden) return definition;
    return entry == bindingEntryPoint ? definition : nullptr;
}

// Hides the binding library's function `original`, which `owner` holds as `attribute`: once only,
// but the parameters of a described one are what counts.
void hide(py::handle owner, const std::string& attribute, py::handle original, Form form,
          std::span<const HiddenParameter> parameters, bool described) {
    PyMethodDef* definition = definitionOf(original);
    if (definition == nullptr) return;
    auto& table = hiddenFunctions();
    PyObject* self = PyCFunction_GET_SELF(original.ptr());
    if (const auto found = table.find(self); found != table.end()) {
        if (described) {
            found->second.parameters.assign(parameters.begin(), parameters.end());
            found->second.described = true;
        }
        return;
    }
    HiddenFunction function;
    function.owner = py::reinterpret_borrow<py::object>(owner);
    function.name = py::str(original.attr("__name__")).cast<std::string>();
    function.shown = ownerName(owner) + "." + attribute + (form == Form::SETTER ? " (its setter)" : "()");
    function.parameters.assign(parameters.begin(), parameters.end());
    function.described = described;
    function.takesSelf = form == Form::METHOD || form == Form::SETTER;
    table.emplace(self, std::move(function));
    definition->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&callHidden));
}

// A function the binding library made (not the interpreter's own, such as a class's __new__).
bool isBinding(PyObject* value) {
    if (value == nullptr || !PyCFunction_Check(value)) return false;
    PyObject* self = PyCFunction_GET_SELF(value);
    return self != nullptr && py::detail::function_record_ptr_from_PyObject(self) != nullptr;
}

// The binding library's function inside a class's entry (a method, a static method or a setter's
// method), or null.
PyObject* bindingInside(PyObject* value) {
    PyObject* inner = nullptr;
    if (PyInstanceMethod_Check(value)) {
        inner = PyInstanceMethod_GET_FUNCTION(value);
    } else if (Py_IS_TYPE(value, &PyStaticMethod_Type)) {
        const py::object function = py::getattr(value, "__func__", py::none());
        inner = function.ptr();  // the static method keeps it alive
    } else {
        inner = value;
    }
    return isBinding(inner) ? inner : nullptr;
}

// Walks the module's own objects once each: its submodules, the classes it registered (nested ones
// too), and everything they hold that the binding library made.
class Walk {
public:
    explicit Walk(std::string root) : root_(std::move(root)) {}

    void module(py::handle m) {
        if (!seen_.insert(m.ptr()).second) return;
        for (const auto& [name, value] : itemsOf(m.attr("__dict__"))) {
            if (PyModule_Check(value.ptr())) {
                if (belongs(value.attr("__name__"))) module(value);
            } else if (PyType_Check(value.ptr())) {
                if (belongs(py::getattr(value, "__module__", py::none()))) type(value);
            } else if (isBinding(value.ptr())) {
                hide(m, name, value, Form::PLAIN, {}, false);
            }
        }
    }

    void type(py::handle cls) {
        if (!seen_.insert(cls.ptr()).second) return;
        for (const auto& [name, value] : itemsOf(cls.attr("__dict__"))) {
            if (PyType_Check(value.ptr())) {
                if (belongs(py::getattr(value, "__module__", py::none()))) type(value);
            } else if (PyObject_TypeCheck(value.ptr(), &PyProperty_Type)) {
                setter(cls, name, value);
            } else if (PyObject* inner = bindingInside(value.ptr())) {
                const Form form = PyInstanceMethod_Check(value.ptr())             ? Form::METHOD
                                  : Py_IS_TYPE(value.ptr(), &PyStaticMethod_Type) ? Form::STATIC
                                                                                  : Form::PLAIN;
                hide(cls, name, inner, form, {}, false);
            }
        }
        if (isEnumeration(cls)) refuseWithoutTheValue(cls);
    }

private:
    bool isEnumeration(py::handle cls) {
        if (!enumBase_) enumBase_ = py::module_::import("enum").attr("Enum");
        const int subclass = PyObject_IsSubclass(cls.ptr(), enumBase_.ptr());
        if (subclass < 0) throw py::error_already_set();
        return subclass == 1;
    }

    // The interpreter's enumerations quote a value that is no member's ("'<the text>' is not a valid
    // SettingType"): the module's say only its type. Hidden itself, as any binding.
    static void refuseWithoutTheValue(py::handle enumeration) {
        const std::string name = ownerName(enumeration);
        const py::cpp_function missing(
            [name](const py::handle&, const py::handle& value) -> py::object {
                throw py::value_error(std::string("a value of type ") + Py_TYPE(value.ptr())->tp_name +
                                      " is not a valid " + name + " (it matches no member's value)");
            },
            py::name("_missing_"));
        PyObject* method = PyClassMethod_New(missing.ptr());
        if (method == nullptr) throw py::error_already_set();
        py::setattr(enumeration, "_missing_", py::reinterpret_steal<py::object>(method));
        hide(enumeration, "_missing_", missing, Form::STATIC, {}, false);
    }

    static std::vector<std::pair<std::string, py::object>> itemsOf(const py::object& namespaceOf) {
        // A copy: the walk changes the namespace it reads.
        std::vector<std::pair<std::string, py::object>> items;
        for (const auto item : py::dict(namespaceOf)) {
            if (!PyUnicode_Check(item.first.ptr())) continue;
            items.emplace_back(item.first.cast<std::string>(), py::reinterpret_borrow<py::object>(item.second));
        }
        return items;
    }

    bool belongs(const py::object& moduleName) const {
        if (!PyUnicode_Check(moduleName.ptr())) return false;
        const std::string name = moduleName.cast<std::string>();
        return name == root_ || name.starts_with(root_ + ".");
    }

    static void setter(py::handle cls, const std::string& name, const py::object& property) {
        const py::object fset = property.attr("fset");
        if (PyObject* inner = bindingInside(fset.ptr())) hide(cls, name, inner, Form::SETTER, {}, false);
    }

    std::string root_;
    std::unordered_set<PyObject*> seen_;
    py::object enumBase_;
};

// The entry point the binding library gives the functions it makes in this module: read from one
// made for the purpose.
void findBindingEntryPoint() {
    if (bindingEntryPoint != nullptr) return;
    const py::cpp_function probe([] {});
    py::detail::function_record* record =
        py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(probe.ptr()));
    if (record == nullptr || record->def == nullptr || record->def->ml_flags != (METH_FASTCALL | METH_KEYWORDS)) {
        throw std::runtime_error("the binding library's functions are not made as expected");
    }
    bindingEntryPoint = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(record->def->ml_meth));
}

}  // namespace

void hideArgumentValues(py::handle owner, const char* name, std::span<const HiddenParameter> parameters) {
    findBindingEntryPoint();
    // The class attribute holds the method's function; its self is the first argument of each call.
    const py::object attribute = py::getattr(owner, name);
    PyObject* original = bindingInside(attribute.ptr());
    if (original == nullptr) throw std::runtime_error(std::string(name) + " is no function of the binding library");
    hide(owner, name, original, Form::METHOD, parameters, true);
}

void hideArgumentValuesEverywhere(py::module_& module) {
    findBindingEntryPoint();
    Walk(py::str(module.attr("__name__")).cast<std::string>()).module(module);
}

}  // namespace vorlan_python
