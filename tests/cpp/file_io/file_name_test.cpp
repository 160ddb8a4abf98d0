/*
 * Checks that a file name with a zero character inside is refused by the importers and the
 * exporter, and by the check FileName::refuseZeroCharacter itself. Each row of a table wraps one
 * entry point as a call from path to ErrorObject, and the parameterized test runs it against a
 * fresh folder holding one known file. The test then compares the error, that file's content and
 * the folder's listing.
 */
#include "file_io/file_name.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/measurement/vxml_importer.hpp"
#include "files/vrb/vrb_importer.hpp"
#include "support/naming/case_name.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

namespace fs = std::filesystem;

// Drops the value type, so that importers with different results fit the same table as the save,
// which gives its ErrorObject directly.
template <class T>
ErrorObject errorOf(const std::expected<T, ErrorObject>& result) {
    return result ? ErrorObject{} : result.error();
}

// Every entry of the library that takes a file name, called with one.
struct EntryCase {
    const char* name;
    std::function<ErrorObject(const fs::path&)> call;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

const EntryCase ENTRIES[] = {
    {"VrbImport", [](const fs::path& p) { return errorOf(VrbImporter().importFromFile(p)); }},
    {"VrbFileInfo", [](const fs::path& p) { return errorOf(VrbImporter().readFileInfo(p)); }},
    {"XmlImport", [](const fs::path& p) { return errorOf(VXml::VXmlImporter().importFromFile(p)); }},
    {"XmlFileInfo", [](const fs::path& p) { return errorOf(VXml::VXmlImporter().readFileInfo(p)); }},
    {"XmlSave",
     [](const fs::path& p) { return VXml::VXmlExporter().saveAsFileStandalone(VXml::VorlanFileInfo{}, p, "c"); }},
};

class ZeroCharacterInAFileName : public testing::TestWithParam<EntryCase> {
protected:
    void SetUp() override {
        // The process id and row name keep test processes running side by side out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("file_name_" + std::to_string(::getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the test body runs.
        std::ofstream(dir_ / "ok.xml", std::ios::binary) << "kept";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string contentOfOk() const {
        std::ifstream in(dir_ / "ok.xml", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> found(fs::directory_iterator(dir_), fs::directory_iterator{});
        return found;
    }

    fs::path dir_;
};

// Cut at the zero, the name would read or write "ok.xml": nothing may happen to it.
TEST_P(ZeroCharacterInAFileName, IsRefusedAndNothingIsReadOrWritten) {
    std::string name = (dir_ / "ok.xml").native();
    // Added on its own: appending the literal "\0.txt" would stop at its zero and add nothing.
    name.push_back('\0');
    name += ".txt";

    const ErrorObject error = GetParam().call(fs::path(name));

    EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED);
    // The message spells the zero as a backslash and a 0, so the text after it stays visible.
    EXPECT_EQ(error.getMessageFormatted(), "file '" + (dir_ / "ok.xml").native() +
                                               "\\0.txt' could not be opened: a file name must not contain a zero "
                                               "character");
    EXPECT_EQ(contentOfOk(), "kept");
    EXPECT_EQ(entries(), std::vector<fs::path>{dir_ / "ok.xml"});
}

INSTANTIATE_TEST_SUITE_P(Entries, ZeroCharacterInAFileName, testing::ValuesIn(ENTRIES), ByRowName{});

TEST(FileName, OnlyAZeroCharacterIsRefused) {
    EXPECT_FALSE(FileName::refuseZeroCharacter(fs::path("dir/a b\xff.xml")).has_value());
    EXPECT_FALSE(FileName::refuseZeroCharacter(fs::path()).has_value());
    // Built with a length, since a path made from the literal "\0" would be empty and so accepted,
    // as above.
    EXPECT_TRUE(FileName::refuseZeroCharacter(fs::path(std::string(1, '\0'))).has_value());
}

}  // namespace
