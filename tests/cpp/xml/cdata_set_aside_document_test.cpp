#include "xml/cdata_set_aside_document.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/naming/case_name.hpp"

namespace {

std::string printed(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Every text node's text, CDATA or not, with a mark of which it is: the printer alone would not
// show a node that reads back empty.
std::string texts(const tinyxml2::XMLNode* node) {
    std::string out;
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const tinyxml2::XMLText* text = child->ToText()) {
            out += text->CData() ? "[C:" : "[T:";
            out += text->Value() != nullptr ? text->Value() : "<null>";
            out += "]";
        }
        out += texts(child);
    }
    return out;
}

struct DocumentCase {
    const char* name;
    std::string text;
    // How many sections the fast reading must take aside; the others read the ordinary way.
    std::size_t setAside;
};

class CdataSetAside : public testing::TestWithParam<DocumentCase> {};

// Whatever the fast reading does, the document must be the one the XML library makes of the text:
// the same nodes, the same texts, the same error with the same line.
TEST_P(CdataSetAside, ReadsAsTheLibraryReadsTheWholeText) {
    const auto& c = GetParam();
    tinyxml2::XMLDocument plain(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError expected = plain.Parse(c.text.data(), c.text.size());

    VXml::CdataSetAsideDocument fast;
    ASSERT_EQ(fast.parse(c.text), expected);
    EXPECT_EQ(fast.setAsideCount(), c.setAside);
    if (expected != tinyxml2::XML_SUCCESS) {
        EXPECT_STREQ(fast.document().ErrorStr(), plain.ErrorStr());
        EXPECT_EQ(fast.document().ErrorLineNum(), plain.ErrorLineNum());
        return;
    }
    EXPECT_EQ(texts(&fast.document()), texts(&plain));
    EXPECT_EQ(printed(fast.document()), printed(plain));
}

const std::string TABLE = "a;b\nV;A\nx;y\n1;2\n3;4\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, CdataSetAside,
    testing::Values(
        DocumentCase{"OneTable", "<d><csv><![CDATA[" + TABLE + "]]></csv></d>", 1},
        DocumentCase{"TablesInSeveralElementsAndPieces",
                     "<?xml version=\"1.0\"?>\n<d>\n <csv><![CDATA[1;2\n]]><![CDATA[3;4\n]]></csv>\n <w "
                     "k='v'><![CDATA[5]]></w>\n</d>\n",
                     3},
        DocumentCase{"EmptySection", "<d><csv><![CDATA[]]></csv><e>t</e></d>", 1},
        DocumentCase{"MarkupInsideASection", "<d><![CDATA[<e a=\"1\">&amp;<!-- x --></e>]]><f/></d>", 1},
        DocumentCase{"CarriageReturnsStayWithTheLibrary",
                     "<d><csv><![CDATA[1;2\r\n3;4\r\n]]></csv><csv><![CDATA[5;6\n]]></csv><c><![CDATA[\r]]></c></d>",
                     1},
        DocumentCase{"SectionOpenerInAComment", "<d><!-- <![CDATA[ --><csv><![CDATA[1]]></csv><!-- ]]> --></d>", 1},
        DocumentCase{"SectionOpenerInAnAttribute", "<d a=\"<![CDATA[\" b='x]]>y'><csv><![CDATA[1;2]]></csv></d>", 1},
        DocumentCase{"SectionOpenerInADeclarationAndDoctype",
                     "<?pi <![CDATA[ ?><!DOCTYPE d><d><csv><![CDATA[7]]></csv></d>", 1},
        DocumentCase{"EntitiesOutsideSectionsStillProcessed",
                     "<d t=\"&lt;&amp;\">&lt;x&gt;<csv><![CDATA[&lt;]]></csv></d>", 1},
        DocumentCase{"NoSection", "<d><e>1;2</e></d>", 0},
        DocumentCase{"NulByteEndsTheText", std::string("<d><csv><![CDATA[1]]></csv></d>\0<x", 34), 0},
        DocumentCase{"UnclosedSectionAfterManyLines", "<d>\n<csv><![CDATA[" + TABLE + "]]></csv>\n<e><![CDATA[1\n2\n",
                     0},
        DocumentCase{"MalformedAfterATable", "<d>\n<csv><![CDATA[" + TABLE + TABLE + "]]></csv>\n<e></f>\n</d>", 0},
        DocumentCase{"SectionEndsAtItsFirstCloser", "<d><csv><![CDATA[1 <!-- ]]> --></csv></d>", 1},
        DocumentCase{"Empty", "", 0}),
    ByRowName{});

// The texts the document hands out stay valid and unchanged while the document lives, also when
// they are read more than once (the library normalises a text on its first read).
TEST(CdataSetAsideDocument, SetAsideTextsAreTheBytesOfTheFile) {
    // Large enough for the copy to be laid out in huge pages.
    const std::string table = "1;2\n\t3 ; 4 \n" + std::string(std::size_t{9} << 20, '5') + "\n";
    const std::string text = "<d><csv><![CDATA[" + table + "]]></csv></d>";
    VXml::CdataSetAsideDocument document;
    ASSERT_EQ(document.parse(text), tinyxml2::XML_SUCCESS);
    ASSERT_EQ(document.setAsideCount(), 1u);
    const tinyxml2::XMLElement* csv = document.document().RootElement()->FirstChildElement("csv");
    ASSERT_NE(csv, nullptr);
    EXPECT_TRUE(csv->GetText() == table);
    EXPECT_TRUE(csv->FirstChild()->Value() == table);

    // A second parse replaces the first: no text of the first may leak into the second document.
    ASSERT_EQ(document.parse("<d><csv><![CDATA[9]]></csv></d>"), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(document.document().RootElement()->FirstChildElement("csv")->GetText(), "9");
}

}  // namespace
