#include "module_steps.hpp"

#include <exception>

#include "module_body.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Fully initialised modules by spec name, per interpreter. The binding library keeps its own
// modules under the same key, so a module of either kind is found the same way.
constexpr const char* CACHE_KEY = "__pybind11_module_cache";

py::dict interpreterState() {
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::dict>(state);
}

py::object cachedModule(const py::handle& name) {
    py::dict state = interpreterState();
    if (!state.contains(CACHE_KEY)) {
        return py::object();
    }
    py::dict cache = state[CACHE_KEY];
    if (!cache.contains(name)) {
        return py::object();
    }
    return cache[name];
}

void cacheModule(const py::handle& name, const py::module_& module) {
    py::dict state = interpreterState();
    if (!state.contains(CACHE_KEY)) {
        state[CACHE_KEY] = py::dict();
    }
    py::dict cache = state[CACHE_KEY];
    cache[name] = module;
}

// The documentation options are module-wide state of the binding library; the body needs them on,
// and whoever imports the module afterwards finds them as they were.
class DocumentationOptions {
public:
    DocumentationOptions() {
        options_.enable_user_defined_docstrings();
        options_.enable_function_signatures();
        options_.enable_enum_members_docstring();
    }

private:
    py::options options_;  // restores the previous values when it goes
};

}  // namespace

PyObject* createModule(PyObject* spec, PyModuleDef* /*definition*/) {
    try {
        py::object name = py::getattr(spec, "name", py::none());
        if (name.is_none()) {
            PyErr_SetString(PyExc_ImportError, "module spec is missing a name");
            return nullptr;
        }
        py::str key(name);
        if (py::object cached = cachedModule(key)) {
            return cached.release().ptr();
        }
        return PyModule_NewObject(key.ptr());
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}

int execModule(PyObject* module) {
    try {
        auto m = py::reinterpret_borrow<py::module_>(module);
        py::object name = m.attr("__spec__").attr("name");
        if (cachedModule(name)) {
            // Already built in this interpreter: registering again would fail on every class.
            return 0;
        }
        {
            DocumentationOptions options;
            moduleBody(m);
        }
        cacheModule(name, m);
        return 0;
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_ImportError, "initialization failed");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

}  // namespace vorlan_python
