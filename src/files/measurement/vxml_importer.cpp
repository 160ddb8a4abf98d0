/*
 * Turns XML text into objects or into an ErrorObject. A standalone file is parsed and checked, its
 * information block read, its root name compared with the declared type and its format version
 * checked, before the reader registered for that name builds the payload. A bare element goes from
 * the parse straight to its reader. parseXmlDocument is the common entry to these paths; the
 * elements it gives out belong to the caller's CdataSetAsideDocument and are valid only while that
 * lives.
 */
#include "files/measurement/vxml_importer.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "file_io/file_bytes.hpp"
#include "file_io/utf8_text.hpp"
#include "files/measurement/measurement.hpp"
#include "jobs/dataset/dataset.hpp"
#include "json_common/number_text.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/xml_format_version.hpp"

namespace VXml {

namespace {

constexpr std::string_view MEMORY_SOURCE = "<memory>";
// Ends before the ">" so that an opening tag with attributes is found as well.
constexpr std::string_view FILE_INFO_OPEN = "<vorlan-fileinfo";
constexpr std::string_view FILE_INFO_CLOSE = "</vorlan-fileinfo>";

ErrorObject contentError(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", reason);
}

ErrorObject unknownType(std::string_view what, std::string_view name) {
    return ErrorObject(ErrorCodeEnum::TYPE_NAME_UNKNOWN, "{0} of type name {1} unknown", what, name);
}

// Builds the payload and turns an empty result into the most precise reason there is.
std::expected<std::shared_ptr<XmlSerializable>, ErrorObject> build(const AbstractXmlDeserializer& deserializer,
                                                                   tinyxml2::XMLElement* payload,
                                                                   DeserializationContext& context) {
    auto object = deserializer.buildFromXmlElement(payload, context);
    if (object) return object;
    if (context.error) return std::unexpected(*context.error);
    // Reads the payload's name, so callers must pass an element that exists.
    return std::unexpected(contentError("could not deserialize <" + std::string(payload->Name()) + ">"));
}

// The first text of the document that is not well-formed UTF-8 (a node's name or text, an
// attribute's name or value), by its line; nothing when all are. Character references count as
// what they stand for, so "&#xD800;" is caught as well as a raw byte 0xFF.
std::optional<int> lineOfMalformedText(const tinyxml2::XMLNode* root) {
    const auto wellFormed = [](const char* text) { return text == nullptr || Utf8Text::isWellFormed(text); };
    const tinyxml2::XMLNode* node = root->FirstChild();
    // Walks the tree in document order without recursion, so deep nesting costs no stack: down to
    // the first child, else on to the next sibling, else up until an ancestor has one. For
    // <a><b/><c/></a> it visits a, b and c, then climbs to root, which ends the walk.
    while (node != nullptr) {
        if (!wellFormed(node->Value())) return node->GetLineNum();
        if (const tinyxml2::XMLElement* element = node->ToElement()) {
            for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                if (!wellFormed(a->Name()) || !wellFormed(a->Value())) return a->GetLineNum();
            }
        }
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            continue;
        }
        while (node != root && node->NextSibling() == nullptr) node = node->Parent();
        node = node == root ? nullptr : node->NextSibling();
    }
    return std::nullopt;
}

// The parser turns a reference to the zero character ("&#0;", "&#x00;") into a zero byte, which
// ends the name or text it stands in: the rest would be dropped without a word. XML has no such
// character, so a reference to it makes the file malformed; nothing else can put a zero into a
// parsed text. Gives the line of the first one outside CDATA sections and comments, whose text is
// taken as it stands.
std::optional<int> lineOfZeroReference(std::string_view text) {
    constexpr std::size_t NONE = std::string_view::npos;
    for (std::size_t at = text.find_first_of("&<"); at != NONE; at = text.find_first_of("&<", at)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<![CDATA[") || rest.starts_with("<!--")) {
            // The search starts behind the four characters of "<!--", so the dashes of the opening
            // cannot serve as part of the closing "-->". An unterminated section leaves nothing
            // more to examine.
            const std::size_t end = text.find(rest[2] == '[' ? "]]>" : "-->", at + 4);
            if (end == NONE) break;
            at = end;
            continue;
        }
        if (rest.starts_with("&#")) {
            // Skips "&#" or "&#x", then the zeros. "&#x00;" starts at 3 and stops at the ";" at 5,
            // so it is a zero reference; "&#10;" stops at the "1" and is not; "&#;" has no digit
            // and fails i > digits.
            std::size_t i = rest.size() > 2 && rest[2] == 'x' ? 3 : 2;
            const std::size_t digits = i;
            while (i < rest.size() && rest[i] == '0') ++i;
            if (i > digits && i < rest.size() && rest[i] == ';') {
                return static_cast<int>(
                           std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
                       1;
            }
        }
        // Steps past the character just examined; without this the next search would find the same
        // one again and the loop would not end.
        ++at;
    }
    return std::nullopt;
}

}  // namespace

std::expected<tinyxml2::XMLElement*, ErrorObject> parseXmlDocument(CdataSetAsideDocument& parsed,
                                                                   std::string_view text) {
    tinyxml2::XMLDocument& document = parsed.document();
    if (parsed.parse(text) != tinyxml2::XML_SUCCESS) {
        const char* description = document.ErrorStr();
        if (description != nullptr && *description != '\0') {
            return std::unexpected(contentError(std::string("malformed XML: ") + description));
        }
        return std::unexpected(contentError("malformed XML"));
    }
    // Scans the source text, not the tree, where a value cut at the zero looks like any shorter
    // one.
    if (const std::optional<int> line = lineOfZeroReference(text)) {
        return std::unexpected(
            contentError("malformed XML: a reference to the zero character on line " + NumberText::fromInt(*line)));
    }
    // Every text of the document may end up in an object that Python reads as str: one that cannot
    // be decoded is refused here, where it enters, rather than raising when it is read.
    if (const std::optional<int> line = lineOfMalformedText(&document)) {
        return std::unexpected(
            contentError("malformed XML: the text on line " + NumberText::fromInt(*line) + " is not valid UTF-8"));
    }
    tinyxml2::XMLElement* root = document.FirstChildElement();
    // A text of nothing but comments parses without error and still has no element.
    if (root == nullptr) return std::unexpected(contentError("document has no root element"));
    return root;
}

std::expected<VorlanFileInfo, ErrorObject> readFileInfoElement(const tinyxml2::XMLElement* root) {
    // Only direct children of the root are searched; a block nested deeper is not found.
    const tinyxml2::XMLElement* element = root->FirstChildElement(VorlanFileInfo::XML_ELEMENT_NAME.data());
    if (element == nullptr) {
        return std::unexpected(contentError("no <vorlan-fileinfo> element found, not a standalone Vorlan XML file"));
    }
    return VorlanFileInfo::buildFromXmlElement(element);
}

VXmlImporter::VXmlImporter() {
    // The keys are the element names as they stand in the XML, compared exactly by find.
    registry_.emplace("vorlan-measurement", std::make_unique<XmlDeserializer<Measurement>>());
    registry_.emplace("dataset", std::make_unique<XmlDeserializer<DataSet>>());
}

// The pointer stays owned by the registry and is null for an unregistered name. The map's
// std::less<> lets a string_view be looked up without building a string.
const AbstractXmlDeserializer* VXmlImporter::find(std::string_view name) const {
    const auto it = registry_.find(name);
    return it == registry_.end() ? nullptr : it->second.get();
}

std::expected<ImportedFile, ErrorObject> VXmlImporter::importFrom(std::string_view text,
                                                                  std::string_view source) const {
    return FileBytes::guarded([&]() -> std::expected<ImportedFile, ErrorObject> {
        CdataSetAsideDocument document;
        const auto root = parseXmlDocument(document, text);
        if (!root) return std::unexpected(root.error());
        auto fileInfo = readFileInfoElement(*root);
        if (!fileInfo) return std::unexpected(fileInfo.error());

        // A view of the name held by document, not a copy.
        const std::string_view rootName = (*root)->Name();
        if (rootName != fileInfo->type) {
            return std::unexpected(contentError("root element <" + std::string(rootName) +
                                                "> does not match the declared type '" + fileInfo->type + "'"));
        }
        // Comes before the lookup, so a file with both a refused version and an unregistered type
        // reports the version.
        const auto version = checkFileFormatVersion(fileInfo->file_version, source);
        if (!version) return std::unexpected(version.error());

        const AbstractXmlDeserializer* deserializer = find(rootName);
        if (deserializer == nullptr) return std::unexpected(unknownType("xml file", rootName));

        // The payload has the same name as the root that wraps it: <dataset> holds
        // <vorlan-fileinfo> and an inner <dataset>, and the inner one is what the reader gets.
        tinyxml2::XMLElement* payload = (*root)->FirstChildElement((*root)->Name());
        if (payload == nullptr) {
            return std::unexpected(contentError("no <" + std::string(rootName) + "> payload element inside the file"));
        }

        DeserializationContext context{*fileInfo, *version, std::nullopt};
        auto object = build(*deserializer, payload, context);
        if (!object) return std::unexpected(object.error());
        // fileInfo is moved only now because the context was made from it and the build had to
        // finish first.
        return ImportedFile{std::move(*object), std::move(*fileInfo)};
    });
}

std::expected<ImportedFile, ErrorObject> VXmlImporter::importFromMemory(std::string_view text) const {
    return importFrom(text, MEMORY_SOURCE);
}

std::expected<ImportedFile, ErrorObject> VXmlImporter::importFromFile(const std::filesystem::path& path) const {
    auto bytes = FileBytes::readAll(path);
    if (!bytes) return std::unexpected(bytes.error());
    // Relies on native() being a narrow string, as it is on POSIX systems.
    return importFrom(*bytes, path.native());
}

std::expected<std::shared_ptr<XmlSerializable>, ErrorObject> VXmlImporter::deserialize(std::string_view text) const {
    return FileBytes::guarded([&]() -> std::expected<std::shared_ptr<XmlSerializable>, ErrorObject> {
        CdataSetAsideDocument document;
        const auto root = parseXmlDocument(document, text);
        if (!root) return std::unexpected(root.error());
        // Here the root is the payload itself, not a wrapper, so no information block is looked
        // for and the context below gets a default-constructed one.
        const AbstractXmlDeserializer* deserializer = find((*root)->Name());
        if (deserializer == nullptr) return std::unexpected(unknownType("xml element", (*root)->Name()));
        DeserializationContext context{VorlanFileInfo{}, XmlFormatVersion::CURRENT, std::nullopt};
        return build(*deserializer, *root, context);
    });
}

std::expected<VorlanFileInfo, ErrorObject> VXmlImporter::readFileInfoFromMemory(std::string_view text) const {
    return FileBytes::guarded([&]() -> std::expected<VorlanFileInfo, ErrorObject> {
        CdataSetAsideDocument document;
        // Parses the whole text, so malformed XML behind the block fails here, whereas
        // readFileInfo does not look past the closing tag.
        const auto root = parseXmlDocument(document, text);
        if (!root) return std::unexpected(root.error());
        return readFileInfoElement(*root);
    });
}

std::expected<VorlanFileInfo, ErrorObject> VXmlImporter::readFileInfo(const std::filesystem::path& path) const {
    auto bytes = FileBytes::readPrefix(path, FILE_INFO_WINDOW);
    if (!bytes) return std::unexpected(bytes.error());
    return FileBytes::guarded([&]() -> std::expected<VorlanFileInfo, ErrorObject> {
        const std::string_view window(*bytes);
        const std::size_t open = window.find(FILE_INFO_OPEN);
        // A missing opening tag passes its npos on, so one check covers both tags. Searching from
        // open ignores a closing tag that stands earlier.
        const std::size_t close = open == std::string_view::npos ? open : window.find(FILE_INFO_CLOSE, open);
        if (close == std::string_view::npos) {
            return std::unexpected(contentError(
                "no <vorlan-fileinfo> element within the first 65536 bytes, not a standalone Vorlan XML file"));
        }
        CdataSetAsideDocument document;
        // Cuts out the block with its closing tag, since the window may end in the middle of the
        // payload and would not parse. With open 50, close 200 and an 18-character closing tag the
        // slice is 168 characters long. Line numbers in parse errors therefore count from the
        // block, not from the start of the file.
        const auto root = parseXmlDocument(document, window.substr(open, close + FILE_INFO_CLOSE.size() - open));
        if (!root) return std::unexpected(root.error());
        // The block is the root of this small document, so it is read directly;
        // readFileInfoElement would look for it among the root's children.
        return VorlanFileInfo::buildFromXmlElement(*root);
    });
}

ErrorObject VXmlImporter::makeTypeMismatchError() {
    return contentError("imported object type does not match the requested type");
}

}  // namespace VXml
