#include "xml/cdata_set_aside_document.hpp"

#include <cstring>
#include <vector>

#include "json_common/memory/huge_pages.hpp"

namespace VXml {

namespace {

constexpr std::string_view CDATA_OPEN = "<![CDATA[";
constexpr std::string_view CDATA_CLOSE = "]]>";
constexpr std::size_t NONE = std::string_view::npos;

// One CDATA section's content, as a range of the text.
struct Section {
    std::size_t begin;
    std::size_t end;
    // The library normalises carriage returns in a section's text; such a section stays with it.
    bool setAside;
};

// Where the construct that starts with `opener` at `at` ends (the position after its terminator),
// NONE when it does not end.
std::size_t after(std::string_view text, std::size_t at, std::string_view opener, std::string_view terminator) {
    const std::size_t close = text.find(terminator, at + opener.size());
    return close == NONE ? NONE : close + terminator.size();
}

// The end of a start or end tag whose '<' is at `at`: the first '>' outside a quoted attribute value.
std::size_t afterTag(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') return i + 1;
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == NONE) return NONE;
        }
    }
    return NONE;
}

// The CDATA sections of `text` in document order, found the way the XML library's parser finds
// them: a '<' opens a declaration ("<?" to "?>"), a comment ("<!--" to "-->"), a CDATA section,
// another "<!" construct (to the next '>') or a tag (to the next '>' outside quotes). Stops at a
// construct that does not end; the parse then reports the text as malformed.
std::vector<Section> findSections(std::string_view text) {
    std::vector<Section> sections;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        if (open == NONE) break;
        const std::string_view rest = text.substr(open);
        if (rest.starts_with(CDATA_OPEN)) {
            const std::size_t begin = open + CDATA_OPEN.size();
            const std::size_t close = text.find(CDATA_CLOSE, begin);
            if (close == NONE) break;
            const bool plain = std::memchr(text.data() + begin, '\r', close - begin) == nullptr;
            sections.push_back({begin, close, plain});
            at = close + CDATA_CLOSE.size();
        } else if (rest.starts_with("<!--")) {
            at = after(text, open, "<!--", "-->");
        } else if (rest.starts_with("<?")) {
            at = after(text, open, "<?", "?>");
        } else if (rest.starts_with("<!")) {
            at = after(text, open, "<!", ">");
        } else {
            at = afterTag(text, open);
        }
    }
    return sections;
}

// Calls `visit` on every CDATA node of the document in document order; stops when it answers false.
template <class Visit>
bool forEachCdata(tinyxml2::XMLNode* root, Visit&& visit) {
    tinyxml2::XMLNode* node = root->FirstChild();
    while (node != nullptr) {
        if (tinyxml2::XMLText* text = node->ToText(); text != nullptr && text->CData() && !visit(*text)) return false;
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            continue;
        }
        while (node != root && node->NextSibling() == nullptr) node = node->Parent();
        node = node == root ? nullptr : node->NextSibling();
    }
    return true;
}

}  // namespace

CdataSetAsideDocument::CdataSetAsideDocument() : document_(true, tinyxml2::PRESERVE_WHITESPACE) {}

tinyxml2::XMLError CdataSetAsideDocument::parseWhole(std::string_view text) {
    texts_.clear();
    setAside_ = 0;
    return document_.Parse(text.data(), text.size());
}

tinyxml2::XMLError CdataSetAsideDocument::parse(std::string_view text) {
    // The library's parse ends at a NUL byte; only the ordinary parse agrees with it there.
    if (text.empty() || std::memchr(text.data(), '\0', text.size()) != nullptr) return parseWhole(text);
    const std::vector<Section> sections = findSections(text);

    std::string shortened;
    std::size_t setAsideBytes = 0;
    std::size_t count = 0;
    for (const Section& s : sections) {
        if (!s.setAside) continue;
        setAsideBytes += s.end - s.begin;
        ++count;
    }
    if (count == 0) return parseWhole(text);

    texts_.clear();
    texts_.reserve(setAsideBytes + count);
    HugePages::advise(texts_.data(), texts_.capacity());
    shortened.reserve(text.size() - setAsideBytes);
    std::vector<std::size_t> starts;
    starts.reserve(count);
    std::size_t copied = 0;
    for (const Section& s : sections) {
        if (!s.setAside) continue;
        shortened.append(text, copied, s.begin - copied);
        starts.push_back(texts_.size());
        texts_.append(text, s.begin, s.end - s.begin);
        texts_.push_back('\0');
        copied = s.end;
    }
    shortened.append(text, copied, NONE);

    if (document_.Parse(shortened.data(), shortened.size()) != tinyxml2::XML_SUCCESS) return parseWhole(text);

    // The parsed sections must be the ones found, in order: each set-aside one empty, each other
    // one holding its text. Anything else means the two readings of the text differ.
    std::size_t next = 0;
    std::size_t nextSetAside = 0;
    const bool matches = forEachCdata(&document_, [&](tinyxml2::XMLText& node) {
        if (next == sections.size()) return false;
        const Section& s = sections[next++];
        const bool empty = node.Value() == nullptr || *node.Value() == '\0';
        if (s.setAside != empty) return false;
        if (s.setAside) node.SetValue(texts_.data() + starts[nextSetAside++], true);
        return true;
    });
    if (!matches || next != sections.size()) return parseWhole(text);
    setAside_ = count;
    return tinyxml2::XML_SUCCESS;
}

}  // namespace VXml
