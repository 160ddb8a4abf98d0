#pragma once
// What a file written without the interpreter lock is written from: a copy, taken while the lock is
// held, of an object that other Python threads may change meanwhile (a dataset a script extends, a
// measurement it adds to). The file then holds the object as it was at that moment, and nothing the
// writer reads can change or go away under it.

#include <memory>

#include "xml/xml_serializable.hpp"

namespace vorlan_python {

// A copy that shares nothing another thread can change; null for a kind of object that has no such
// copy, which the caller then writes with the lock held. With the interpreter lock held.
std::shared_ptr<const VXml::XmlSerializable> detachedCopy(const VXml::XmlSerializable& serializable);

}  // namespace vorlan_python
