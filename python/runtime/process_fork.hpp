#pragma once
// A fork copies the whole process into the child, but only the thread that forked: every client the
// child inherits refers to threads, sockets and locks that remain its parent's. The child therefore
// starts afresh: an empty registry of live clients and an open interpreter gate with nobody inside,
// and the clients it inherited are abandoned. Such a client raises RuntimeError when it is used, and
// its C++ object is never destroyed in the child (its destructor would join threads that the child
// does not have); the parent's own objects are not touched. Clients the child makes itself work as
// anywhere else.

namespace vorlan_python {

// Changes in every forked child: an object made under another value belongs to another process.
unsigned processGeneration();

// Once, when the module is imported: the module's process-wide state follows every fork from then on,
// forks that do not go through os.fork included.
void followForks();

}  // namespace vorlan_python
