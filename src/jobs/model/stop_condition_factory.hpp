#pragma once
// Rebuilds stop conditions by their type name from job information (JSON) and measurement files
// (XML). One process-wide instance, built on first use and only read afterwards, so lookups from
// any thread need no lock.

#include <boost/json/value.hpp>
#include <concepts>
#include <memory>
#include <string>

#include "jobs/model/builder_registry.hpp"
#include "jobs/model/stopcondition.hpp"

class StopConditionFactory {
public:
    using JsonBuilder = detail::BuilderRegistry<AbstractStopCondition>::JsonBuilder;
    using XmlBuilder = detail::BuilderRegistry<AbstractStopCondition>::XmlBuilder;

    static StopConditionFactory& getInstance();

    StopConditionFactory(const StopConditionFactory&) = delete;
    StopConditionFactory& operator=(const StopConditionFactory&) = delete;

    // Called by the constructor's registrations only.
    void registerBuilder(const std::string& name, JsonBuilder json, XmlBuilder xml) {
        registry_.registerBuilder(name, std::move(json), std::move(xml));
    }

    // Unknown name: an empty pointer. Known name: the builder's product, or its exception
    // (boost::system::system_error for parameters that do not fit).
    std::shared_ptr<AbstractStopCondition> buildFromJson(const std::string& name,
                                                         const boost::json::value& parameters) const {
        return registry_.buildFromJson(name, parameters);
    }

    // Unknown name: an empty pointer; the known types never fail.
    std::shared_ptr<AbstractStopCondition> buildFromXml(const std::string& name,
                                                        tinyxml2::XMLElement* parameters) const {
        return registry_.buildFromXml(name, parameters);
    }

    std::size_t size() const noexcept { return registry_.size(); }

private:
    StopConditionFactory();
    detail::BuilderRegistry<AbstractStopCondition> registry_;
};

template <class Condition>
requires std::derived_from<Condition, AbstractStopCondition>
void registerBuilderInFactory(StopConditionFactory* factory) {
    factory->registerBuilder(Condition::name, &Condition::makeFromJson, &Condition::makeFromXml);
}
