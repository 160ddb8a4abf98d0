/*
 * Converts the device structures to XML elements and back, driven by Boost.Describe member lists,
 * so that member names serve as element and attribute names. Writing recurses through writeAny,
 * which sends a value to the workstation, list or structure writer. Reading goes through readList
 * and readItem, which call each other for nested lists, while the workstation record has its own
 * reader and writer with more lenient rules. Lists and the workstation are read into local values
 * first and moved to the caller only on success. The two public templates are defined here, so
 * their usable types are those instantiated near the end.
 */
#include "xml/hardware_info_xml.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <string>

#include "json_common/detail/enum_names.hpp"
#include "json_common/number_text.hpp"
#include "xml/xml_number_text.hpp"

namespace VXml {

namespace {

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};

// WorkstationInfo is named explicitly, so it counts as a structure and becomes an element of its
// own whether or not it has described members.
template <class T>
constexpr bool isStructure = boost::describe::has_describe_members<T>::value || std::is_same_v<T, WorkstationInfo>;

// Decides the XML form of a member: composites become child elements, all other types become
// attributes and need a writeAttribute overload.
template <class T>
constexpr bool isComposite = IsList<T>::value || isStructure<T>;

// Only public members listed in the description of T itself are visited. Renaming one changes the
// names in the written file, and existing files no longer match it.
template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

// Writer and reader both derive item names here, so they agree as long as both start from the same
// container name. The empty check is needed because pop_back on an empty string is undefined.
std::string itemName(const char* container) {
    std::string name(container);
    if (!name.empty()) name.pop_back();
    return name;
}

// A null result covers both a missing parent and a missing child; the readers turn it into false.
tinyxml2::XMLElement* childOrSelf(tinyxml2::XMLElement* element, const char* name) {
    if (element == nullptr) return nullptr;
    return name == nullptr ? element : element->FirstChildElement(name);
}

// ---- writing ----

void writeAttribute(tinyxml2::XMLElement* element, const char* name, const std::string& value) {
    element->SetAttribute(name, value.c_str());
}

void writeAttribute(tinyxml2::XMLElement* element, const char* name, std::int32_t value) {
    element->SetAttribute(name, NumberText::fromInt(value).c_str());
}

void writeAttribute(tinyxml2::XMLElement* element, const char* name, std::uint64_t value) {
    element->SetAttribute(name, NumberText::fromUInt(value).c_str());
}

void writeAttribute(tinyxml2::XMLElement* element, const char* name, bool value) {
    element->SetAttribute(name, value ? "true" : "false");
}

// Doubles go through XmlNumberText in both directions, here and in the matching readAttribute,
// instead of the XML library's own number conversion.
void writeAttribute(tinyxml2::XMLElement* element, const char* name, double value) {
    XmlNumberText::setShortestAttribute(element, name, value);
}

// Declared ahead because writeStructure and writeAny call each other, down to the innermost list.
template <class T>
tinyxml2::XMLElement* writeAny(const T& value, const char* name, tinyxml2::XMLDocument& document);

template <class T>
tinyxml2::XMLElement* writeStructure(const T& value, const char* name, tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* element = document.NewElement(name);
    // The first pass writes the scalars as attributes and the second adds the composites as
    // children. The test must be if constexpr, since writeAttribute has no overload for a
    // composite and an ordinary branch would not compile.
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
        using M = std::remove_cvref_t<decltype(value.*member.pointer)>;
        if constexpr (!isComposite<M>) writeAttribute(element, member.name, value.*member.pointer);
    });
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
        using M = std::remove_cvref_t<decltype(value.*member.pointer)>;
        // Children are appended in the order of the description. They come from the same document
        // as the parent, which the XML library requires for an insertion.
        if constexpr (isComposite<M>) element->InsertEndChild(writeAny(value.*member.pointer, member.name, document));
    });
    return element;
}

// The attributes are listed by hand, so a new workstation field must be added both here and in
// readWorkstation to survive a round trip.
tinyxml2::XMLElement* writeWorkstation(const WorkstationInfo& info, const char* name, tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* element = document.NewElement(name);
    writeAttribute(element, "protocol_version", info.protocol_version);
    writeAttribute(element, "serial_number", info.serial_number);
    writeAttribute(element, "model_name", info.model_name);
    writeAttribute(element, "firmware_version", info.firmware_version);
    writeAttribute(element, "firmware_build_id", info.firmware_build_id);
    writeAttribute(element, "cpu_card_uuid", info.cpu_card_uuid);
    writeAttribute(element, "system_mac", info.system_mac);
    writeAttribute(element, "system_name", info.system_name);
    // A mode this library has no name for is written as the normal one: files stay readable by
    // readers that only know the four names.
    const auto mode = EnumNames::name(info.mode);
    element->SetAttribute("mode", std::string(mode.value_or("NORMAL")).c_str());
    return element;
}

// The workstation test comes first because isStructure also holds for that type, and the last
// branch would write it from a member list instead.
template <class T>
tinyxml2::XMLElement* writeAny(const T& value, const char* name, tinyxml2::XMLDocument& document) {
    if constexpr (std::is_same_v<T, WorkstationInfo>) {
        return writeWorkstation(value, name, document);
    } else if constexpr (IsList<T>::value) {
        tinyxml2::XMLElement* container = document.NewElement(name);
        const std::string item = itemName(name);
        // An empty list still writes its container. readList needs that element, since it reads a
        // missing container as a failure but an empty one as an empty list.
        for (const auto& entry : value) container->InsertEndChild(writeAny(entry, item.c_str(), document));
        return container;
    } else {
        return writeStructure(value, name, document);
    }
}

// ---- reading ----

// Text attributes are required: an item without them cannot be told apart from another.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, std::string& value) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

// Numbers and flags fall back to zero or false, which a caller can see and judge.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, std::int32_t& value) {
    std::int64_t wide = 0;
    if (element->QueryInt64Attribute(name, &wide) == tinyxml2::XML_SUCCESS) value = static_cast<std::int32_t>(wide);
    return true;
}

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, bool& value) {
    bool flag = false;
    if (element->QueryBoolAttribute(name, &flag) == tinyxml2::XML_SUCCESS) value = flag;
    return true;
}

// The reference parameters of these overloads bind only to their exact type, so an item member of
// another scalar type does not compile until it gets an overload of its own.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, double& value) {
    double number = 0.0;
    if (XmlNumberText::queryAttribute(element, name, &number) == tinyxml2::XML_SUCCESS) value = number;
    return true;
}

// Declared ahead because readItem and readList call each other for lists inside items.
template <class T>
bool readList(std::vector<T>& list, tinyxml2::XMLElement* container);

// Items may hold scalars and lists. A structure directly inside an item can be written but not
// read, as there is no readAttribute overload for it.
template <class T>
bool readItem(T& value, tinyxml2::XMLElement* element) {
    bool ok = true;
    // Every member is read even after one failed; the item is discarded as a whole anyway.
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
        using M = std::remove_cvref_t<decltype(value.*member.pointer)>;
        if constexpr (IsList<M>::value) {
            // The call stands to the left of && ok; the other way round, a previous failure would
            // skip it.
            ok = readList(value.*member.pointer, element->FirstChildElement(member.name)) && ok;
        } else {
            ok = readAttribute(element, member.name, value.*member.pointer) && ok;
        }
    });
    return ok;
}

template <class T>
bool readList(std::vector<T>& list, tinyxml2::XMLElement* container) {
    if (container == nullptr) return false;
    // The item name comes from the element found in the file: in a container "paths" only the
    // "path" children are read, and children with other names are passed over.
    const std::string item = itemName(container->Name());
    std::vector<T> entries;
    for (tinyxml2::XMLElement* child = container->FirstChildElement(item.c_str()); child != nullptr;
         child = child->NextSiblingElement(item.c_str())) {
        // Each entry starts value-initialised, so a number or flag that cannot be read keeps its
        // starting value and takes nothing from the item before.
        T entry{};
        // One unreadable item gives up the whole list; the entries gathered so far are dropped and
        // the caller's list is untouched.
        if (!readItem(entry, child)) return false;
        entries.push_back(std::move(entry));
    }
    list = std::move(entries);
    return true;
}

// Only a missing element fails here. Unlike the text attributes of list items, a missing text
// attribute reads as an empty string.
bool readWorkstation(WorkstationInfo& info, const tinyxml2::XMLElement* element) {
    if (element == nullptr) return false;
    WorkstationInfo read;
    std::uint64_t version = 0;
    // When the attribute is missing or malformed, the default of a fresh WorkstationInfo stands,
    // not the value the caller's record held.
    if (element->QueryUnsigned64Attribute("protocol_version", &version) == tinyxml2::XML_SUCCESS) {
        read.protocol_version = version;
    }
    auto text = [&](const char* name) {
        const char* value = element->Attribute(name);
        return value != nullptr ? std::string(value) : std::string();
    };
    read.serial_number = text("serial_number");
    read.model_name = text("model_name");
    read.firmware_version = text("firmware_version");
    read.firmware_build_id = text("firmware_build_id");
    read.cpu_card_uuid = text("cpu_card_uuid");
    read.system_mac = text("system_mac");
    read.system_name = text("system_name");
    // A missing mode and an unknown name both become NORMAL, matching what the writer puts down
    // for a mode without a name.
    read.mode = EnumNames::fromName<WorkstationModeEnum>(text("mode")).value_or(WorkstationModeEnum::NORMAL);
    info = std::move(read);
    return true;
}

}  // namespace

// The definition stays in this source file, so a caller elsewhere links only for the types
// instantiated below. A new type needs its own line there.
template <class T>
tinyxml2::XMLElement* described_object_to_element(const T& value, const char* name, tinyxml2::XMLDocument& document) {
    return writeAny(value, name, document);
}

template <class T>
bool described_object_from_element(T& value, const char* name, tinyxml2::XMLElement* element) {
    tinyxml2::XMLElement* source = childOrSelf(element, name);
    if constexpr (std::is_same_v<T, WorkstationInfo>) {
        return readWorkstation(value, source);
    } else {
        // Everything but the workstation must be a std::vector here; a single structure such as
        // CardInfo can be written through the public template but not read back through it.
        return readList(value, source);
    }
}

template tinyxml2::XMLElement* described_object_to_element(const HardwareInfo&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const WorkstationInfo&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const CardInfo&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const GainRange&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const FilterRange&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const CurrentRange&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const BandwidthRange&, const char*, tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const std::vector<PathInfo>&, const char*,
                                                           tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const std::vector<PotentiostatInfo>&, const char*,
                                                           tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const std::vector<VoltageRange>&, const char*,
                                                           tinyxml2::XMLDocument&);
template tinyxml2::XMLElement* described_object_to_element(const std::vector<ComplianceRange>&, const char*,
                                                           tinyxml2::XMLDocument&);

// The reading set is smaller than the writing set: the workstation and lists only. HardwareInfo is
// put together part by part in hardwareInfoFromXmlNode.
template bool described_object_from_element(WorkstationInfo&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<CardInfo>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<GainRange>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<FilterRange>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<PathInfo>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<CurrentRange>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<VoltageRange>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<BandwidthRange>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<ComplianceRange>&, const char*, tinyxml2::XMLElement*);
template bool described_object_from_element(std::vector<PotentiostatInfo>&, const char*, tinyxml2::XMLElement*);

// The top element belongs to no member, so its name is given here; the names below it follow from
// the member lists.
tinyxml2::XMLElement* hardwareInfoToXmlNode(const HardwareInfo& info, tinyxml2::XMLDocument& document) {
    return described_object_to_element(info, "hardware-info", document);
}

bool hardwareInfoFromXmlNode(HardwareInfo& info, tinyxml2::XMLElement* hardwareInfo) {
    if (hardwareInfo == nullptr) return false;
    // These literals must equal the member names of HardwareInfo, from which the writer takes its
    // element names. Each result is stored before they are combined, because a single && chain
    // would leave the parts after the first failure unread.
    const bool workstation = described_object_from_element(info.workstation, "workstation", hardwareInfo);
    const bool paths = described_object_from_element(info.paths, "paths", hardwareInfo);
    const bool potentiostats = described_object_from_element(info.potentiostats, "potentiostats", hardwareInfo);
    const bool cards = described_object_from_element(info.cards, "cards", hardwareInfo);
    return workstation && paths && potentiostats && cards;
}

}  // namespace VXml
