#pragma once

#include <string>
#include <string_view>

#include <tinyxml2.h>

namespace VXml {

// An XML document whose CDATA sections are read without the XML library walking them.
//
// Measurement files carry their number tables in CDATA sections that make up nearly all of the
// file. The XML library scans such a section character by character while parsing and then once
// more to normalise its line ends when the text is first asked for; for a large dataset these two
// passes cost more than reading the numbers. So before the parse, the content of every CDATA
// section is copied aside (one block copy each) and the parser sees the section empty; after the
// parse, each empty section is pointed at its own text. Readers see exactly the text the library
// would have given them: sections whose text the library would change (those holding a carriage
// return) are left to it, and whenever the parsed document does not show the sections where the
// copy found them, the whole text is parsed the ordinary way instead.
class CdataSetAsideDocument {
public:
    CdataSetAsideDocument();
    CdataSetAsideDocument(const CdataSetAsideDocument&) = delete;
    CdataSetAsideDocument& operator=(const CdataSetAsideDocument&) = delete;

    // Replaces the document by `text` parsed; the library's own result code. After a failure the
    // document holds the library's error for the text as given (its line numbers included).
    tinyxml2::XMLError parse(std::string_view text);

    tinyxml2::XMLDocument& document() { return document_; }
    const tinyxml2::XMLDocument& document() const { return document_; }

    // How many CDATA sections the last parse took aside; 0 after a parse the ordinary way.
    std::size_t setAsideCount() const { return setAside_; }

private:
    tinyxml2::XMLError parseWhole(std::string_view text);

    tinyxml2::XMLDocument document_;
    // Every set-aside section's text, each followed by a NUL; the document's CDATA nodes point
    // into it, so it lives exactly as long as the document's content.
    std::string texts_;
    std::size_t setAside_ = 0;
};

}  // namespace VXml
