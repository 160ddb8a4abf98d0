#include "main/client_exception.hpp"

#include <exception>
#include <string>

#include "client/vorlan_link_exception.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// One class for the whole process, however often the module is executed; it lives until exit.
PyObject* vorlanLinkExceptionClass = nullptr;

PyObject* exceptionClass(py::module_& m) {
    if (vorlanLinkExceptionClass == nullptr) {
        const std::string name = m.attr("__name__").cast<std::string>() + ".VorlanLinkException";
        vorlanLinkExceptionClass = PyErr_NewException(name.c_str(), PyExc_Exception, nullptr);
        if (vorlanLinkExceptionClass == nullptr) throw py::error_already_set();
    }
    return vorlanLinkExceptionClass;
}

void translateVorlanLinkException(std::exception_ptr raised) {
    if (!raised) return;
    PyObject* const cls = vorlanLinkExceptionClass;
    try {
        std::rethrow_exception(raised);
    } catch (const VorlanLinkException& exception) {
        // The message was formatted when the library built the exception, falling back to the bare
        // template for one that does not fit its parameters, so nothing here can fail to format.
        // Texts may come from the workstation in any encoding; bytes that are not UTF-8 are replaced.
        const std::string message = exception.what();
        py::object text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
        if (!text) return;
        PyObject* instance = PyObject_CallOneArg(cls, text.ptr());
        if (instance == nullptr) {
            PyErr_SetObject(cls, text.ptr());
            return;
        }
        try {
            py::object error = py::cast(exception.error, py::return_value_policy::copy);
            if (PyObject_SetAttrString(instance, "error", error.ptr()) != 0) {
                Py_DECREF(instance);
                return;
            }
        } catch (py::error_already_set& failed) {
            Py_DECREF(instance);
            failed.restore();
            return;
        } catch (const py::cast_error&) {
            // ErrorObject is not registered (a partly initialised module): the message alone.
        }
        PyErr_SetObject(cls, instance);
        Py_DECREF(instance);
    }
}

}  // namespace

void registerVorlanLinkException(py::module_& m) {
    PyObject* cls = exceptionClass(m);
    if (py::hasattr(m, "VorlanLinkException")) {
        py::pybind11_fail(
            "Error during initialization: multiple incompatible definitions with name "
            "\"VorlanLinkException\"");
    }
    m.attr("VorlanLinkException") = py::handle(cls);
    py::handle(cls).attr("__doc__") = "Base class for all VorlanLink exceptions.";
    py::register_exception_translator(&translateVorlanLinkException);
}

}  // namespace vorlan_python
