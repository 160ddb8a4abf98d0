#pragma once
// The few interpreter calls whose spelling differs between the Python lines the module is built
// for (3.11 to 3.13): each takes the line's own public call where it has one, else the older
// call that does the same.

#include <pybind11/pybind11.h>

namespace vorlan_python {

// The calling thread's Python thread state while it holds the interpreter lock, else null; never
// fails.
inline PyThreadState* currentThreadState() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked();
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet();
#else
    // Before 3.12 the current thread state is one for the whole process, that of whichever thread
    // holds the lock: it is this thread's only when it is the state this thread was given.
    PyThreadState* current = _PyThreadState_UncheckedGet();
    return current != nullptr && current == PyGILState_GetThisThreadState() ? current : nullptr;
#endif
}

// True while the interpreter finalises.
inline bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Takes the exception being raised, normalised and with its traceback, and clears it; null when
// none is. The caller owns the reference.
inline PyObject* takeRaisedException() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

// Raises `exception` again (taken by takeRaisedException), stealing the reference.
inline void restoreRaisedException(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    if (exception == nullptr) {
        PyErr_Restore(nullptr, nullptr, nullptr);
        return;
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    Py_INCREF(type);
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

}  // namespace vorlan_python
