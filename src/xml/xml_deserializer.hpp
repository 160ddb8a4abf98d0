#pragma once

#include <tinyxml2.h>

#include <memory>

#include "xml/deserialization_context.hpp"
#include "xml/xml_serializable.hpp"

namespace VXml {

// The reader the importer keeps per payload element name.
class AbstractXmlDeserializer {
public:
    virtual ~AbstractXmlDeserializer() = default;

    // An empty pointer means the element cannot be read; the reason is then in context.error.
    virtual std::shared_ptr<XmlSerializable> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                                 DeserializationContext& context) const = 0;
};

// Forwards to the payload class's static T::buildFromXmlElement(element, context).
template <class T>
class XmlDeserializer final : public AbstractXmlDeserializer {
public:
    std::shared_ptr<XmlSerializable> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                         DeserializationContext& context) const override {
        return T::buildFromXmlElement(element, context);
    }
};

}  // namespace VXml
