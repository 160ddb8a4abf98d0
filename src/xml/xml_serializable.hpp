#pragma once

namespace VXml {

struct XmlSerializer;

// Everything that is written into a measurement file writes itself as exactly one XML element:
// measurements, datasets, job parameters and the file information. The writer never attaches the
// element it makes; whoever asked for it decides where it goes.
class XmlSerializable {
public:
    virtual ~XmlSerializable() = default;

    // Creates the object's element with serializer.document and leaves it, unattached, in
    // serializer.element. An object without an XML form leaves serializer.element null.
    virtual void acceptSerializer(XmlSerializer& serializer) const = 0;

protected:
    XmlSerializable() = default;
    XmlSerializable(const XmlSerializable&) = default;
    XmlSerializable(XmlSerializable&&) = default;
    XmlSerializable& operator=(const XmlSerializable&) = default;
    XmlSerializable& operator=(XmlSerializable&&) = default;
};

}  // namespace VXml
