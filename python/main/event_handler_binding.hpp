#pragma once
// Python callables as the client's event handlers and connection-status callback: the handler class
// with its factories, and the client's methods that register them.

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

#include "events/vorlanlinkeventhandler.hpp"
#include "main/client_methods.hpp"
#include "runtime/python_references.hpp"

namespace vorlan_python {

// An event handler as the factories make it for Python: the library's handler, and the cell of the
// Python callable behind it. Its one Python object holds the callable once; so does every client it
// is registered with (ClientGuard).
class BoundEventHandler final : public VorlanLinkEventHandler, public HoldsPythonObjects {
public:
    BoundEventHandler(const VorlanLinkEventHandler& made, std::shared_ptr<CallableCell> cell)
        : VorlanLinkEventHandler(made.getType(), made.getRawCallback()), cell_(std::move(cell)) {}

    const std::shared_ptr<CallableCell>& cell() const { return cell_; }

    // The Python object's own reference.
    int traversePython(visitproc visit, void* arg) const override { return objectHolds ? cell_->visit(visit, arg) : 0; }
    void clearPython() override {
        if (std::exchange(objectHolds, false)) cell_->release();
    }

private:
    std::shared_ptr<CallableCell> cell_;
    // The cell starts with the reference of the Python object the factory returns; there is never a
    // second one, since nothing hands a handler back to Python.
    bool objectHolds = true;
};

void registerEventHandlerClass(pybind11::module_& m);
// set_connection_status_callback, set_event_handler, clear_event_handler.
void addCallbackMethods(PlainClientMethods& client);

}  // namespace vorlan_python
