#pragma once
// Python objects that the library's objects hold, as the garbage collector sees them. A cycle that
// runs through a client or a job (a client's handler that refers to the client, a job's live-data
// handler that refers to the job) can only be collected when every reference held on the C++ side is
// reported by the Python object that owns it (tp_traverse) and dropped when the collector clears that
// object (tp_clear). The classes whose objects hold Python references take their type setup from
// `collectedWith`.
//
// Everything here runs with the interpreter lock held, unless said otherwise.

#include <pybind11/pybind11.h>

#include <memory>
#include <type_traits>

namespace vorlan_python {

// A Python callable that the library calls from its own threads, referenced once for each Python
// object that holds it: an event handler object, every client it is registered with, the client whose
// status callback it is. The library's copies of a callback point at the cell and take no reference,
// so the holders' references are all there are and the collector sees each of them. Once the last
// holder lets go the cell is empty, and a call through it does nothing.
class CallableCell {
public:
    // Takes the first holder's reference.
    explicit CallableCell(const pybind11::handle& callable);
    CallableCell(const CallableCell&) = delete;
    CallableCell& operator=(const CallableCell&) = delete;
    // Without the interpreter lock too. A holder that never let go (its owner was leaked on
    // purpose) leaves its reference behind.
    ~CallableCell() = default;

    void hold();
    void release();

    // One holder's reference, for that holder's tp_traverse.
    int visit(visitproc visit, void* arg) const {
        Py_VISIT(callable);
        return 0;
    }

    // A reference for the length of one call; empty once nobody holds the callable.
    pybind11::object get() const { return pybind11::reinterpret_borrow<pybind11::object>(callable); }

private:
    PyObject* callable;
    int holders = 1;
};

// A library object made by the module that holds Python references of its own.
class HoldsPythonObjects {
public:
    virtual ~HoldsPythonObjects() = default;

    // Reports each reference it holds.
    virtual int traversePython(visitproc visit, void* arg) const = 0;
    // Drops them; the object stays usable without them.
    virtual void clearPython() = 0;
    // True for an object another process made, which this one inherited by a fork: its Python object
    // goes, but its C++ object is left alone (see process_fork.hpp).
    virtual bool leftToItsProcess() const { return false; }

protected:
    HoldsPythonObjects() = default;
    HoldsPythonObjects(const HoldsPythonObjects&) = default;
    HoldsPythonObjects& operator=(const HoldsPythonObjects&) = default;
};

namespace detail {

// The C++ object of an instance of the class bound as `T`, or null while the instance has none
// (before its __init__ made one, or once the object was given up).
template <class T>
T* boundObject(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    const pybind11::detail::value_and_holder held = instance->get_value_and_holder();
    if (!held.holder_constructed()) return nullptr;
    return static_cast<T*>(held.value_ptr());
}

template <class T>
HoldsPythonObjects* holderOf(PyObject* self) {
    T* object = boundObject<T>(self);
    if (object == nullptr) return nullptr;
    if constexpr (std::is_base_of_v<HoldsPythonObjects, T>) {
        return object;
    } else {
        return dynamic_cast<HoldsPythonObjects*>(object);
    }
}

// The deallocation of every instance of a class bound with `collectedWith`: its Python references go
// first, while the interpreter lock is still held (the destructor of a client gives the lock up), then
// the binding library's own deallocation destroys the C++ object. An object left to another process
// is released from its holder instead and never destroyed here.
template <class T, class Holder>
void deallocate(PyObject* self) {
    // Dropping references may run a collection; the object being freed must not take part.
    PyObject_GC_UnTrack(self);
    if (HoldsPythonObjects* holder = holderOf<T>(self)) {
        holder->clearPython();
        if constexpr (requires(Holder & owner) { owner.release(); }) {
            if (holder->leftToItsProcess()) {
                auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
                // Deliberately leaked: its threads, sockets and locks belong to the other process.
                (void)instance->get_value_and_holder().template holder<Holder>().release();
            }
        }
    }
    pybind11::detail::pybind11_object_dealloc(self);
}

}  // namespace detail

// The type setup of a class bound as `T` with holder `Holder`, whose objects may hold Python
// references (those that do implement HoldsPythonObjects): its instances take part in the garbage
// collector. Give it to every class of the family, derived ones included, so each one reads its
// instances as its own type.
template <class T, class Holder = std::unique_ptr<T>>
pybind11::custom_type_setup collectedWith() {
    return pybind11::custom_type_setup([](PyHeapTypeObject* heapType) {
        PyTypeObject* type = &heapType->ht_type;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
            Py_VISIT(Py_TYPE(self));
            if (const HoldsPythonObjects* holder = detail::holderOf<T>(self)) return holder->traversePython(visit, arg);
            return 0;
        };
        type->tp_clear = [](PyObject* self) -> int {
            if (HoldsPythonObjects* holder = detail::holderOf<T>(self)) holder->clearPython();
            return 0;
        };
        type->tp_dealloc = &detail::deallocate<T, Holder>;
    });
}

// The type setup of a class whose objects may be views that keep another Python object alive (the
// binding library's keep-alive, as for `reference_internal` results: a job's parameters, its job
// information): the collector sees that reference too, so a cycle through a view (a job's handler
// that reads the job's parameters through a view it closes over) is collected. Nothing is cleared
// here: a view needs its owner for as long as it exists, and the other objects of such a cycle break
// it.
pybind11::custom_type_setup showsWhatItKeepsAlive();

}  // namespace vorlan_python
