#pragma once
// Stop conditions: limits the workstation applies to a running measurement. The library never
// evaluates them; it describes them to the workstation (JSON), reads them back from job
// information (JSON) and stores them in measurement files (XML).

#include <tinyxml2.h>

#include <boost/describe.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/mp11/algorithm.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_common/described_json.hpp"
#include "xml/xml_number_text.hpp"

// Immutable once built and shared between jobs, job information and the Python objects, so it is
// always held through std::shared_ptr.
class AbstractStopCondition {
public:
    virtual ~AbstractStopCondition() = default;
    virtual const std::string& getName() const = 0;
    virtual boost::json::object getParameterObject() const = 0;
    // Appends "stop-condition" with its "type" and "parameters" as the parent's last child.
    virtual void appendAsXmlElement(tinyxml2::XMLElement* parent) const = 0;
};

using StopConditionList = std::vector<std::shared_ptr<AbstractStopCondition>>;

// The wire names: the "type" in JSON, the "type" element in XML and the factory's key.
namespace StopConditionTypes {
inline constexpr char in_range[] = "in_range";
inline constexpr char integrating[] = "integrating";
inline constexpr char max[] = "max";
inline constexpr char min[] = "min";
inline constexpr char min_max[] = "min_max";
inline constexpr char stability_tolerance[] = "stability_tolerance";
}  // namespace StopConditionTypes

// Field order is the order of the JSON keys and XML children written and looked up.
struct InRangeStopConditionParameters {
    std::string for_dimension;
    double minimum;
    double maximum;
};
BOOST_DESCRIBE_STRUCT(InRangeStopConditionParameters, (), (for_dimension, minimum, maximum))

struct IntegratingLimitStopConditionParameters {
    std::string for_dimension;
    std::string over_dimension;
    double maximum;
};
BOOST_DESCRIBE_STRUCT(IntegratingLimitStopConditionParameters, (), (for_dimension, over_dimension, maximum))

struct MaxLimitStopConditionParameters {
    std::string for_dimension;
    double maximum;
};
BOOST_DESCRIBE_STRUCT(MaxLimitStopConditionParameters, (), (for_dimension, maximum))

struct MinLimitStopConditionParameters {
    std::string for_dimension;
    double minimum;
};
BOOST_DESCRIBE_STRUCT(MinLimitStopConditionParameters, (), (for_dimension, minimum))

struct MinMaxLimitStopConditionParameters {
    std::string for_dimension;
    double minimum;
    double maximum;
};
BOOST_DESCRIBE_STRUCT(MinMaxLimitStopConditionParameters, (), (for_dimension, minimum, maximum))

struct StabilityToleranceLimitStopConditionParameters {
    std::string for_dimension;
    double stability_tolerance;
    double minimum_duration;
};
BOOST_DESCRIBE_STRUCT(StabilityToleranceLimitStopConditionParameters, (),
                      (for_dimension, stability_tolerance, minimum_duration))

namespace detail {

// Member-wise XML form shared by the six types: "stop-condition" holding "type" and "parameters",
// the latter one child per field with the field's value as text.
template <class P>
void appendStopConditionElement(const std::string& type, const P& parameters, tinyxml2::XMLElement* parent) {
    tinyxml2::XMLElement* condition = parent->InsertNewChildElement("stop-condition");
    condition->InsertNewChildElement("type")->SetText(type.c_str());
    tinyxml2::XMLElement* element = condition->InsertNewChildElement("parameters");
    boost::mp11::mp_for_each<boost::describe::describe_members<P, boost::describe::mod_public>>([&](auto member) {
        const auto& field = parameters.*member.pointer;
        tinyxml2::XMLElement* child = element->InsertNewChildElement(member.name);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::string>) {
            child->SetText(field.c_str());
        } else {
            VXml::XmlNumberText::setShortestText(child, field);
        }
    });
}

// Every field starts defined (empty text, 0.0); a child that is missing or does not start with a
// number leaves it so.
template <class P>
P readStopConditionParameters(tinyxml2::XMLElement* element) {
    P out{};
    boost::mp11::mp_for_each<boost::describe::describe_members<P, boost::describe::mod_public>>([&](auto member) {
        auto& field = out.*member.pointer;
        const tinyxml2::XMLElement* child = element ? element->FirstChildElement(member.name) : nullptr;
        const char* text = child ? child->GetText() : nullptr;
        if (text == nullptr) return;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::string>) {
            field = text;
        } else {
            field = VXml::XmlNumberText::parse(text).value_or(0.0);
        }
    });
    return out;
}

}  // namespace detail

template <class STOP_CONDITION_STRUCT, const char* TYPE_NAME>
class StopCondition : public AbstractStopCondition {
public:
    using ParameterType = STOP_CONDITION_STRUCT;

    // Built on load from the constant; read only through getName and the factory at run time.
    inline static const std::string name{TYPE_NAME};

    explicit StopCondition(STOP_CONDITION_STRUCT p) : parameters(std::move(p)) {}

    const std::string& getName() const override { return name; }

    boost::json::object getParameterObject() const override { return boost::json::value_from(parameters).as_object(); }

    void appendAsXmlElement(tinyxml2::XMLElement* parent) const override {
        detail::appendStopConditionElement(name, parameters, parent);
    }

    // Throws boost::system::system_error ("boost.json" category) for input that does not fit.
    static std::shared_ptr<AbstractStopCondition> makeFromJson(const boost::json::value& v) {
        return std::make_shared<StopCondition>(DescribedJson::readStrict<STOP_CONDITION_STRUCT>(v));
    }

    // Never fails: missing or unreadable children leave empty texts and zeros.
    static std::shared_ptr<AbstractStopCondition> makeFromXml(tinyxml2::XMLElement* parametersElement) {
        return std::make_shared<StopCondition>(
            detail::readStopConditionParameters<STOP_CONDITION_STRUCT>(parametersElement));
    }

    const STOP_CONDITION_STRUCT parameters;
};

using InRangeStopCondition = StopCondition<InRangeStopConditionParameters, StopConditionTypes::in_range>;
using IntegratingLimitStopCondition =
    StopCondition<IntegratingLimitStopConditionParameters, StopConditionTypes::integrating>;
using MaxLimitStopCondition = StopCondition<MaxLimitStopConditionParameters, StopConditionTypes::max>;
using MinLimitStopCondition = StopCondition<MinLimitStopConditionParameters, StopConditionTypes::min>;
using MinMaxLimitStopCondition = StopCondition<MinMaxLimitStopConditionParameters, StopConditionTypes::min_max>;
using StabilityToleranceLimitStopCondition =
    StopCondition<StabilityToleranceLimitStopConditionParameters, StopConditionTypes::stability_tolerance>;
