#pragma once
// The lookup table behind the two factories: a type name mapped to one builder from JSON and one
// from XML. Names are compared byte for byte; an unknown name builds nothing and is not an error,
// since job information may name types this library version does not know.

#include <boost/json/value.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tinyxml2 {
class XMLElement;
}

namespace detail {

template <class Product>
class BuilderRegistry {
public:
    using JsonBuilder = std::function<std::shared_ptr<Product>(const boost::json::value&)>;
    using XmlBuilder = std::function<std::shared_ptr<Product>(tinyxml2::XMLElement*)>;

    // A name registered again keeps the later pair; the entry count stays the same.
    void registerBuilder(const std::string& name, JsonBuilder json, XmlBuilder xml) {
        auto it = entries_.lower_bound(name);
        if (it != entries_.end() && it->first == name) {
            it->second = Builders{std::move(json), std::move(xml)};
        } else {
            entries_.emplace_hint(it, name, Builders{std::move(json), std::move(xml)});
        }
    }

    // Whatever a builder throws reaches the caller unchanged.
    std::shared_ptr<Product> buildFromJson(const std::string& name, const boost::json::value& parameters) const {
        auto it = entries_.find(name);
        if (it == entries_.end()) return {};
        return it->second.json(parameters);
    }

    std::shared_ptr<Product> buildFromXml(const std::string& name, tinyxml2::XMLElement* parameters) const {
        auto it = entries_.find(name);
        if (it == entries_.end() || parameters == nullptr) return {};
        return it->second.xml(parameters);
    }

    bool contains(const std::string& name) const { return entries_.contains(name); }
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Builders {
        JsonBuilder json;
        XmlBuilder xml;
    };
    std::map<std::string, Builders, std::less<std::string>> entries_;
};

}  // namespace detail
