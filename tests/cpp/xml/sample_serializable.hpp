#pragma once
// Small serializables for the XML tests: one that writes an element with text, a number and
// children, one without an XML form, and one that hands back an element of another document.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <clocale>
#include <string>
#include <utility>

#include "xml/xml_number_text.hpp"
#include "xml/xml_serializable.hpp"
#include "xml/xml_serializer.hpp"

namespace xml_test {

class SampleSerializable : public VXml::XmlSerializable {
public:
    explicit SampleSerializable(std::string name = "sample", std::string text = "payload", double value = 1.5)
        : name_(std::move(name)), text_(std::move(text)), value_(value) {}

    void acceptSerializer(VXml::XmlSerializer& serializer) const override {
        tinyxml2::XMLElement* element = serializer.document->NewElement(name_.c_str());
        VXml::XmlNumberText::setAttribute(element, "value", value_);
        element->InsertNewChildElement("text")->SetText(text_.c_str());
        VXml::XmlNumberText::setShortestText(element->InsertNewChildElement("number"), value_);
        serializer.element = element;
    }

private:
    std::string name_;
    std::string text_;
    double value_;
};

class ElementlessSerializable : public VXml::XmlSerializable {
public:
    void acceptSerializer(VXml::XmlSerializer&) const override {}
};

class ForeignElementSerializable : public VXml::XmlSerializable {
public:
    void acceptSerializer(VXml::XmlSerializer& serializer) const override {
        serializer.element = other_.NewElement("foreign");
    }

private:
    mutable tinyxml2::XMLDocument other_;
};

// Switches the C library to a comma-decimal locale for one test and back afterwards.
class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, previous_.c_str());
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace xml_test
