/*
 * Exposes the resource handle and the client's resource operations to Python. Each operation first
 * turns its Python arguments into C++ values, then runs the request through clientCall, and
 * creates Python objects from the outcome only after that call has returned. Operations that yield
 * a value give either that value or an ErrorObject, while the others give just an ErrorObject that
 * tests false on success. Callers therefore have to check the result, as a failed request is not
 * raised as an exception here.
 */
#include "main/resource_binding.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/path_argument.hpp"
#include "main/client_results.hpp"
#include "runtime/client_guard.hpp"
#include "session/resource.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// The bytes of a buffer in their logical order. A buffer whose items are not laid out as one C-ordered
// run (a strided or reversed view) is refused by its exporter with BufferError, rather than sending
// the memory between its items.
std::vector<char> contiguousBytes(const py::buffer& data) {
    // Left unset on purpose: PyObject_GetBuffer fills it, and it may be released only if that call
    // succeeded.
    Py_buffer view;
    // On failure Python's error is already pending, and error_already_set carries it through the
    // C++ frames to the caller.
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) throw py::error_already_set();
    const char* first = static_cast<const char*>(view.buf);
    // view.len counts bytes, not items: an array of three 8-byte doubles gives 24. An empty buffer
    // gives an empty vector.
    std::vector<char> bytes(first, first + view.len);
    // Comes after the copy, since the memory may be changed or freed once the view is given back.
    // While the view is held, a bytearray cannot be resized.
    PyBuffer_Release(&view);
    return bytes;
}

}  // namespace

// The handle has getters but no setters, so from Python its name, dates and size change only
// through get_updated_resource_info. Note that from_id takes the type first, while the C++
// constructor takes the id first.
void registerResourceClass(py::module_& m) {
    py::class_<Resource>(m, "Resource")
        .def(py::init<>())
        .def_static(
            "from_id",
            [](ResourceTypeEnum type, std::string resourceId) { return Resource(std::move(resourceId), type); },
            py::arg("type"), py::arg("resource_id"))
        .def("is_valid", &Resource::isValid)
        .def("get_id", &Resource::getId)
        .def("get_type", &Resource::getType)
        .def("get_name", &Resource::getName)
        .def("get_creation_date", &Resource::getCreationDate)
        .def("get_last_updated_date", &Resource::getLastUpdatedDate)
        .def("get_size", &Resource::getSize)
        .def_property_readonly_static("DATA_CHUNK_SIZE_LIMIT",
                                      [](const py::object&) { return Resource::DATA_CHUNK_SIZE_LIMIT; });
}

// Every method waits for the workstation without the interpreter lock, so the client's callbacks
// and other threads go on meanwhile. A handle passed in is copied while the lock is held, since
// another thread may refresh it meanwhile.
void addResourceMethods(PlainClientMethods& client) {
    // The lambdas given to clientCall capture by reference. That works because the call blocks
    // until the request is done, so the arguments and locals outlive it.
    client
        .def(
            "create_resource",
            [](VorlanLink& self, ResourceTypeEnum type, const std::string& name) {
                // castExpected runs on the finished result, outside the request, because it
                // creates the Python object.
                return castExpected(clientCall(true, [&] { return self.createResource(type, name); }));
            },
            py::arg("type"), py::arg("resource_name"),
            "Creates an empty resource on the workstation.\n\n"
            ":param type: the resource type\n"
            ":param resource_name: the name of the new resource\n"
            ":returns: the new Resource, or the ErrorObject\n")
        .def(
            "create_resource_from_file",
            [](VorlanLink& self, ResourceTypeEnum type, const py::object& file, const std::string& name) {
                // Converted before clientCall because it reads a Python object, which needs the
                // interpreter lock.
                const std::filesystem::path path = pathArgument(file);
                return castExpected(clientCall(true, [&] { return self.createResourceFromFile(type, path, name); }));
            },
            py::arg("type"), py::arg("file_name_and_path"), py::arg("resource_name") = std::string(),
            "Creates a resource on the workstation and uploads a local file into it.\n\n"
            ":param type: the resource type\n"
            ":param file_name_and_path: the local file\n"
            ":param resource_name: the name of the resource; the file's name when empty\n"
            ":returns: the Resource as it was created (refresh it with :meth:`get_updated_resource_info` for\n"
            "    its final size), or the ErrorObject\n")
        .def(
            "append_to_resource",
            [](VorlanLink& self, Resource resource, const py::buffer& data) {
                // The copy lets the script change or resize its buffer in another thread during
                // the upload without affecting what is sent.
                const std::vector<char> bytes = contiguousBytes(data);
                return clientCall(true, [&] { return self.appendToResource(resource, bytes); });
            },
            py::arg("resource"), py::arg("data"),
            "Appends data to a resource.\n\n"
            ":param resource: the resource\n"
            ":param data: a bytearray or any other contiguous buffer\n"
            ":returns: ErrorObject, false in a truth test on success\n")
        .def(
            "retrieve_resource",
            [](VorlanLink& self, Resource resource, std::size_t limit, std::size_t offset) -> ValueOrError<py::bytes> {
                // A plain C++ vector receives the content, as no Python object may be created
                // while the lock is released.
                std::vector<char> bytes;
                ErrorObject error =
                    clientCall(true, [&] { return self.retrieveResource(resource, bytes, limit, offset); });
                // On an error whatever the vector already holds is dropped, so a script does not
                // get partial content.
                if (!error.isNone()) return ValueOrError<py::bytes>(py::cast(std::move(error)));
                // The length is passed explicitly, so zero bytes are kept. With limit 100 and
                // offset 50 this holds at most bytes 50 to 149; an empty read gives an empty bytes
                // object, not an error.
                return ValueOrError<py::bytes>(py::bytes(bytes.data(), bytes.size()));
            },
            py::arg("resource"), py::arg("limit") = 0, py::arg("offset") = 0,
            "Reads the content of a resource.\n\n"
            ":param resource: the resource\n"
            ":param limit: the most bytes to read; 0 reads up to the end\n"
            ":param offset: the first byte to read\n"
            ":returns: the bytes read, or the ErrorObject\n")
        .def(
            "download_resource_to_file",
            [](VorlanLink& self, Resource resource, const py::object& file) {
                // A bad path argument raises here, before the workstation is asked for anything.
                const std::filesystem::path path = pathArgument(file);
                return clientCall(true, [&] { return self.downloadResourceToFile(resource, path); });
            },
            py::arg("resource"), py::arg("file_name_and_path"),
            "Downloads the whole content of a resource into a local file.\n\n"
            "The file is replaced only once the content has arrived; on failure it stays as it was.\n\n"
            ":returns: ErrorObject, false in a truth test on success\n")
        .def(
            "delete_resource",
            [](VorlanLink& self, Resource resource) {
                // Works on a copy of the handle, so the script's Resource still carries the id of
                // the deleted resource.
                return clientCall(true, [&] { return self.deleteResource(resource); });
            },
            py::arg("resource"),
            "Deletes a resource on the workstation; the handle itself is not changed.\n\n"
            ":returns: ErrorObject, false in a truth test on success\n")
        .def(
            "get_available_resources",
            [](VorlanLink& self, ResourceTypeEnum type) {
                // The list is complete in C++ before the conversion, which then makes a Python
                // Resource for each entry.
                return castExpected(clientCall(true, [&] { return self.getAvailableResources(type); }));
            },
            py::arg("type"),
            "Lists the resources of a type on the workstation.\n\n"
            ":returns: a list of Resource, or the ErrorObject\n")
        .def(
            "get_updated_resource_info",
            [](VorlanLink& self, Resource& resource) {
                // The handle is Python's: the request fills a copy, which replaces the handle's content
                // with the lock held, and only on success.
                Resource updated = resource;
                // The request writes only to the local copy, so another thread reading the handle
                // meanwhile sees the old values and not a mixture.
                ErrorObject error = clientCall(true, [&] { return self.getUpdatedResourceInfo(updated); });
                // Replaces every field at once. After a failure the handle keeps its earlier
                // information and the error says why.
                if (error.isNone()) resource = std::move(updated);
                return error;
            },
            py::arg("resource"),
            "Replaces the information of the handle by the workstation's current one (size, dates, name).\n\n"
            ":returns: ErrorObject, false in a truth test on success\n");
}

}  // namespace vorlan_python
