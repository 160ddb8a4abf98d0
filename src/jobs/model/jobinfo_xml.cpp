/*
 * Turns a JobInfo into a tinyxml2 subtree and back. Writing starts in appendJobinfoElement, which
 * fills a new element child by child and leaves the composite children to the append helpers;
 * reading starts in jobInfoFromElement, which looks children up by name, so their order in the
 * file does not matter. Writers and readers work in pairs: an element name, attribute name or type
 * word changed in one must be changed in the other. Parameters and stop conditions depend on a
 * type text, from which the two factories choose what to build.
 */
#include "jobs/model/jobinfo_xml.hpp"

#include <boost/json/value_from.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/model/job_parameter_factory.hpp"
#include "jobs/model/stop_condition_factory.hpp"
#include "jobs/model/stopcondition.hpp"
#include "json_common/logging/error_code_enum.hpp"
#include "json_common/logging/error_formatters.hpp"
#include "json_common/number_text.hpp"
#include "xml/xml_number_text.hpp"
#include "xml/xml_serializer.hpp"

namespace {

constexpr std::string_view UNKNOWN_ERROR_TEXT = "an unknown error occured";

// The error a record gets when its "last-error" element is absent or has no "code" child.
ErrorObject unknownError() {
    return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, UNKNOWN_ERROR_TEXT);
}

// An empty text still creates the child, and childText gives an empty string for it, so empty
// fields survive a round trip.
void appendText(tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
    parent->InsertNewChildElement(name)->SetText(text.c_str());
}

// A missing child and a child without text both give an empty string; callers cannot tell them
// apart.
std::string childText(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? std::string(text) : std::string();
}

// The case numbers are positions in the ErrorParameter variant: 0 bool, 1 double, 2 signed, 3
// unsigned, 4 string. readParameter builds by the same positions, so a reordering of the variant
// must be carried through both functions; std::get throws std::bad_variant_access when position
// and type disagree.
void appendParameter(tinyxml2::XMLElement* list, const ErrorParameter& parameter) {
    tinyxml2::XMLElement* element = list->InsertNewChildElement("parameter");
    switch (parameter.index()) {
        case 0:
            element->SetAttribute("type", "bool");
            element->SetText(std::get<bool>(parameter) ? "true" : "false");
            break;
        case 1:
            element->SetAttribute("type", "double");
            // Doubles go through XmlNumberText here and in readParameter, not through tinyxml2's
            // own conversion, so both sides must keep using the same number format.
            VXml::XmlNumberText::setText(element, std::get<double>(parameter));
            break;
        case 2:
            element->SetAttribute("type", "int");
            element->SetText(NumberText::fromInt(std::get<std::int64_t>(parameter)).c_str());
            break;
        case 3:
            element->SetAttribute("type", "uint");
            element->SetText(NumberText::fromUInt(std::get<std::uint64_t>(parameter)).c_str());
            break;
        default: {
            element->SetAttribute("type", "string");
            const auto& text = std::get<std::string>(parameter);
            // An empty string leaves the element without a text node; readParameter turns the
            // missing text back into an empty string.
            if (!text.empty()) element->SetText(text.c_str());
            break;
        }
    }
}

// A parameter whose type is unknown or whose text its type refuses is left out.
std::optional<ErrorParameter> readParameter(const tinyxml2::XMLElement* element) {
    const char* type = element->Attribute("type");
    if (type == nullptr) return std::nullopt;
    std::string_view kind(type);
    if (kind == "bool") {
        bool value = false;
        if (element->QueryBoolText(&value) != tinyxml2::XML_SUCCESS) return std::nullopt;
        // Building by index fixes the alternative instead of leaving it to overload resolution. An
        // "int" of 5 therefore comes back at index 2, not as a double or an unsigned value, and is
        // written as "int" again.
        return ErrorParameter{std::in_place_index<0>, value};
    }
    if (kind == "double") {
        double value = 0.0;
        if (VXml::XmlNumberText::queryText(element, &value) != tinyxml2::XML_SUCCESS) return std::nullopt;
        return ErrorParameter{std::in_place_index<1>, value};
    }
    if (kind == "int") {
        std::int64_t value = 0;
        if (element->QueryInt64Text(&value) != tinyxml2::XML_SUCCESS) return std::nullopt;
        return ErrorParameter{std::in_place_index<2>, value};
    }
    if (kind == "uint") {
        // Unsigned all the way, so values above the signed range come back unchanged.
        std::uint64_t value = 0;
        if (element->QueryUnsigned64Text(&value) != tinyxml2::XML_SUCCESS) return std::nullopt;
        return ErrorParameter{std::in_place_index<3>, value};
    }
    // Unlike the other types, a string has no text that could be refused.
    if (kind == "string") {
        const char* text = element->GetText();
        return ErrorParameter{std::in_place_index<4>, std::string(text ? text : "")};
    }
    return std::nullopt;
}

}  // namespace

// Stores the message as its unexpanded template with the parameters beside it, which is what
// readErrorElement needs to rebuild the error. The "message-parameters" element is written even
// when there are none.
void appendErrorElement(const ErrorObject& error, tinyxml2::XMLElement* parent) {
    tinyxml2::XMLElement* lastError = parent->InsertNewChildElement("last-error");
    auto value = static_cast<std::uint64_t>(error.getErrorCodeEnum());
    appendText(lastError, "number", NumberText::fromUInt(value));
    appendText(lastError, "code", std::string(errorCodeName(value)));
    appendText(lastError, "message", error.getMessageFormatString());
    tinyxml2::XMLElement* list = lastError->InsertNewChildElement("message-parameters");
    for (const auto& parameter : error.getMessageParameters()) appendParameter(list, parameter);
}

// The fallback has two levels. Without a "code" child the message and parameters are ignored and
// the general unknown error is returned; with a code whose name is not recognised, just the code
// becomes UNKNOWN_ERR, while the message and parameters from the file are kept.
ErrorObject readErrorElement(tinyxml2::XMLElement* lastError) {
    if (lastError == nullptr) return unknownError();
    const tinyxml2::XMLElement* code = lastError->FirstChildElement("code");
    if (code == nullptr) return unknownError();
    // The code's name decides; "number" is only there for human readers.
    const char* codeText = code->GetText();
    ErrorCodeEnum codeValue = errorCodeFromName(codeText ? codeText : "").value_or(ErrorCodeEnum::UNKNOWN_ERR);
    std::string message = childText(lastError, "message");
    std::vector<ErrorParameter> parameters;
    if (const tinyxml2::XMLElement* list = lastError->FirstChildElement("message-parameters")) {
        for (const tinyxml2::XMLElement* p = list->FirstChildElement("parameter"); p != nullptr;
             p = p->NextSiblingElement("parameter")) {
            // A refused parameter leaves no gap: if the second of three cannot be read, the vector
            // holds the first and third at indexes 0 and 1.
            if (auto parameter = readParameter(p)) parameters.push_back(std::move(*parameter));
        }
    }
    return ErrorObject::fromParts(codeValue, std::move(message), std::move(parameters));
}

// Takes the options from their JSON form, so the JSON keys serve as the option names in the file
// and readJobOptionsElement can hand them back to jobOptionsFromJson without a name table here.
void appendJobOptionsElement(const JobOptions& options, tinyxml2::XMLElement* parent) {
    boost::json::value json = boost::json::value_from(options);
    const auto* object = json.if_object();
    if (object == nullptr || object->empty()) return;
    tinyxml2::XMLElement* element = parent->InsertNewChildElement("options");
    for (const auto& option : *object) {
        tinyxml2::XMLElement* entry = element->InsertNewChildElement("option");
        entry->SetAttribute("name", std::string(option.key()).c_str());
        // A value that is not a boolean is written as "false".
        const bool* set = option.value().if_bool();
        entry->SetAttribute("value", set != nullptr && *set ? "true" : "false");
    }
}

// Collects the entries into a JSON object first, so the JSON reader decides which names count and
// what absent options mean. A null element gives that reader an empty object.
JobOptions readJobOptionsElement(tinyxml2::XMLElement* options) {
    boost::json::object object;
    if (options != nullptr) {
        for (const tinyxml2::XMLElement* option = options->FirstChildElement("option"); option != nullptr;
             option = option->NextSiblingElement("option")) {
            const char* name = option->Attribute("name");
            bool value = false;
            // An entry without a name or with a value that is not a boolean is skipped without
            // affecting the others; when a name occurs twice, the later entry wins.
            if (name == nullptr || option->QueryBoolAttribute("value", &value) != tinyxml2::XML_SUCCESS) continue;
            object.insert_or_assign(name, value);
        }
    }
    return jobOptionsFromJson(object);
}

// Null pointers in the list are skipped. The "stop-conditions" element itself is written even for
// an empty list, and each condition appends its own content to it.
void appendStopConditionsElement(const std::vector<std::shared_ptr<AbstractStopCondition>>& conditions,
                                 tinyxml2::XMLElement* parent) {
    tinyxml2::XMLElement* element = parent->InsertNewChildElement("stop-conditions");
    for (const auto& condition : conditions) {
        if (condition) condition->appendAsXmlElement(element);
    }
}

std::vector<std::shared_ptr<AbstractStopCondition>> readStopConditionsElement(tinyxml2::XMLElement* stopConditions) {
    std::vector<std::shared_ptr<AbstractStopCondition>> conditions;
    if (stopConditions == nullptr) return conditions;
    const auto& factory = StopConditionFactory::getInstance();
    for (tinyxml2::XMLElement* condition = stopConditions->FirstChildElement("stop-condition"); condition != nullptr;
         condition = condition->NextSiblingElement("stop-condition")) {
        const tinyxml2::XMLElement* type = condition->FirstChildElement("type");
        tinyxml2::XMLElement* parameters = condition->FirstChildElement("parameters");
        const char* typeText = type ? type->GetText() : nullptr;
        // Both children are required, so a condition that has no parameters still needs an empty
        // "parameters" element to be read back.
        if (typeText == nullptr || parameters == nullptr) continue;
        if (auto built = factory.buildFromXml(typeText, parameters)) conditions.push_back(std::move(built));
    }
    return conditions;
}

namespace VXml {

// The parent must not be null and must belong to a document, because the new nodes, those of the
// parameters included, are created in that document.
void appendJobinfoElement(const JobInfo& info, tinyxml2::XMLElement* parent) {
    // Names first: a status outside its table throws before anything is attached.
    std::string status = info.getStatusString();
    std::string statusDetail = info.getStatusDetailString();
    std::string message = ErrorFormatters::formattedOrTemplate(info.error);

    tinyxml2::XMLElement* element = parent->InsertNewChildElement("job-info");
    appendText(element, "job-id", info.job_id);
    appendText(element, "status", status);
    appendText(element, "status-detail", statusDetail);
    appendText(element, "created", info.created);
    appendText(element, "started", info.started);
    appendText(element, "ended", info.ended);
    appendText(element, "type", info.type);

    if (info.parameters) {
        // The parameters create their element in the document given here; it has to be the
        // parent's, since tinyxml2 does not insert nodes of another document. The element pointer
        // starts as null, and if the parameters leave it so, no "parameters" child is written.
        XmlSerializer serializer{parent->GetDocument(), nullptr};
        info.parameters->acceptSerializer(serializer);
        if (serializer.element != nullptr) element->InsertEndChild(serializer.element);
    }

    appendStopConditionsElement(info.stop_conditions, element);

    tinyxml2::XMLElement* meta = element->InsertNewChildElement("meta");
    for (const auto& [key, value] : info.job_meta) {
        tinyxml2::XMLElement* entry = meta->InsertNewChildElement("entry");
        entry->SetAttribute("name", key.c_str());
        entry->SetAttribute("value", value.c_str());
    }

    appendJobOptionsElement(info.options, element);
    // The expanded text is not read back: jobInfoFromElement rebuilds the error from "last-error"
    // alone.
    appendText(element, "message", message);
    appendErrorElement(info.error, element);
}

// Gathers all parts in local variables first and builds the record in one constructor call at the
// end. Null gives the default record.
JobInfo jobInfoFromElement(tinyxml2::XMLElement* jobInfo) {
    if (jobInfo == nullptr) return JobInfo{};
    std::string jobId = childText(jobInfo, "job-id");
    std::string status = childText(jobInfo, "status");
    std::string statusDetail = childText(jobInfo, "status-detail");
    std::string created = childText(jobInfo, "created");
    std::string started = childText(jobInfo, "started");
    std::string ended = childText(jobInfo, "ended");
    std::string type = childText(jobInfo, "type");

    // Names outside the tables (an empty text included) take the defaults of a new record, so a
    // record read here can always be saved again.
    JobStatusEnum statusValue = jobStatusFromName(status).value_or(JobStatusEnum::UNKNOWN);
    JobStatusDetailEnum detailValue =
        jobStatusDetailFromName(statusDetail).value_or(JobStatusDetailEnum::FAILED_TO_CREATE);

    std::shared_ptr<MeasurementParameters> parameters;
    tinyxml2::XMLElement* parametersElement = jobInfo->FirstChildElement("parameters");
    // The factory needs the type name to choose a structure, so without one the parameters are not
    // read. An empty "parameters" element, as parameterless jobs write it, also leaves the pointer
    // null.
    if (!type.empty() && parametersElement != nullptr && parametersElement->FirstChild() != nullptr) {
        parameters = JobParameterFactory::getInstance().buildFromXml(type, parametersElement);
    }

    auto stopConditions = readStopConditionsElement(jobInfo->FirstChildElement("stop-conditions"));

    std::map<std::string, std::string> metadata;
    if (const tinyxml2::XMLElement* meta = jobInfo->FirstChildElement("meta")) {
        for (const tinyxml2::XMLElement* entry = meta->FirstChildElement("entry"); entry != nullptr;
             entry = entry->NextSiblingElement("entry")) {
            const char* name = entry->Attribute("name");
            const char* value = entry->Attribute("value");
            // Both attributes must be present, but an empty value is kept. Of two entries with the
            // same name the later one wins.
            if (name != nullptr && value != nullptr) metadata.insert_or_assign(name, value);
        }
    }

    JobOptions options;
    if (tinyxml2::XMLElement* optionsElement = jobInfo->FirstChildElement("options")) {
        options = readJobOptionsElement(optionsElement);
    }

    // Stays in place when the record has no "last-error" element.
    ErrorObject error = unknownError();
    if (tinyxml2::XMLElement* lastError = jobInfo->FirstChildElement("last-error")) {
        error = readErrorElement(lastError);
    }

    // The times are three neighbouring strings, so the compiler would not notice if they were
    // swapped.
    return JobInfo(jobId, statusValue, detailValue, created, started, ended, metadata, std::move(error), type,
                   std::move(parameters), std::move(stopConditions), options);
}

}  // namespace VXml
