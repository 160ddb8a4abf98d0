/*
 * Runs serializables through the exporter and checks the resulting text, the error objects and
 * what is left on disk. Tests that save to ordinary files share a fixture with a scratch folder of
 * their own, and compare directory listings to detect leftover temporary files or folders. Saves
 * that may be killed, hit a limit, block or need another user run in a child process, which
 * reports through its exit status whether the expected error came back. The parent prepares the
 * files first and inspects them after the child has ended. The last tests cover time stamps and
 * independence from the C locale.
 */
#include "xml/vxml_exporter.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpp/file_io/fsync_recorder.hpp"
#include "file_io/file_replacement.hpp"
#include "sample_serializable.hpp"
#include "support/files/file_trouble.hpp"
#include "support/naming/case_name.hpp"
#include "xml/local_timestamp.hpp"
#include "xml/vorlan_file_info.hpp"

namespace {

namespace fs = std::filesystem;
using VXml::VXmlExporter;
using xml_test::SampleSerializable;

// Reads the whole file without newline conversion. A file that cannot be opened gives an empty
// string, so comparing with non-empty content also proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content. The stream is closed on return, so the text has left the stream's
// buffer before a test goes on.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lists one level only and includes hidden names, which is how leftover temporary files show up.
// Directory order is unspecified, so the names are sorted to make them comparable with a fixed
// list.
std::vector<std::string> directoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the direct child elements in document order and skips text nodes, so whitespace kept by
// the parser does not matter.
std::vector<std::string> childNames(const tinyxml2::XMLElement* element) {
    std::vector<std::string> names;
    for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        names.emplace_back(child->Name());
    }
    return names;
}

// YYYY-MM-DDTHH:MM:SS, optionally followed by a point and exactly six digits.
bool isTimestamp(const std::string& text) {
    // A 'd' stands for any digit, and other characters must match literally. Only the shape is
    // tested, not whether the month or hour is in range.
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    // 19 is the length without a fraction, and 26 adds the point and six digits.
    if (text.size() != 19 && text.size() != 26) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Past the end of the shape, index 19 must be the point and indexes 20 to 25 must be
        // digits.
        const char want = i < shape.size() ? shape[i] : (i == shape.size() ? '.' : 'd');
        // isdigit is undefined for negative values, which a plain char above 127 can be, hence the
        // cast.
        if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != want) {
            return false;
        }
    }
    return true;
}

// The standalone text with the time stamp's content cut out.
std::string withoutTimestamp(std::string text) {
    const auto begin = text.find("<creation-timestamp>");
    const auto end = text.find("</creation-timestamp>");
    if (begin != std::string::npos && end != std::string::npos) {
        // The cut starts at the opening tag, so that tag goes as well and the closing one stays.
        // Comparisons remain fair because both texts are cut in the same way. Text without the
        // element is returned unchanged.
        text.erase(begin, end - begin);
    }
    return text;
}

// Gives each test an empty scratch folder. Tests rely on it being empty at the start when they
// compare its complete listing.
class ExporterFiles : public testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The process id together with a random number keeps test processes that run at the same
        // time out of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("vxml_exporter_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed cleanup does not turn into a
        // test failure.
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST(VXmlExporter, StandaloneFileHasDeclarationRootFileInfoAndPayload) {
    VXmlExporter exporter;
    // The payload element and the root share one name here: the root takes its name from the
    // payload, which then appears again below it.
    auto text = exporter.serializeAsFileStandalone(SampleSerializable("vorlan-measurement"), "my comment");
    ASSERT_TRUE(text.has_value()) << text.error().getMessageFormatted();
    EXPECT_TRUE(text->starts_with(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)")) << *text;

    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    ASSERT_EQ(doc.Parse(text->data(), text->size()), tinyxml2::XML_SUCCESS);
    ASSERT_NE(doc.FirstChild()->ToDeclaration(), nullptr);
    tinyxml2::XMLElement* root = doc.RootElement();
    EXPECT_STREQ(root->Name(), "vorlan-measurement");
    // The payload carries a "value" attribute, which must stay on the inner element and not move
    // to the root.
    EXPECT_EQ(root->FirstAttribute(), nullptr);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"vorlan-fileinfo", "vorlan-measurement"}));

    auto info = VXml::VorlanFileInfo::buildFromXmlElement(root->FirstChildElement("vorlan-fileinfo"));
    // The type equals the payload's element name. The generator and its version are the defaults,
    // since this exporter was created without options.
    EXPECT_EQ(info.type, "vorlan-measurement");
    EXPECT_EQ(info.file_version, 4u);
    EXPECT_EQ(info.generator, "lib_vorlan_link");
    EXPECT_EQ(info.generator_version, "0.1");
    EXPECT_EQ(info.comment, "my comment");
    EXPECT_TRUE(isTimestamp(info.creation_timestamp)) << info.creation_timestamp;

    // The payload is the second of the two children checked above, so the last child element is
    // the one to inspect.
    tinyxml2::XMLElement* payload = root->LastChildElement();
    EXPECT_EQ(childNames(payload), (std::vector<std::string>{"text", "number"}));
    EXPECT_STREQ(payload->FirstChildElement("text")->GetText(), "payload");
}

TEST(VXmlExporter, IndentsByFourBlanksUnlessCompact) {
    VXmlExporter exporter;
    // The value 2.0 is written as "2" in both places. The indented form ends with a line break,
    // the compact one below does not.
    auto indented = exporter.serialize(SampleSerializable("dataset", "t", 2.0));
    ASSERT_TRUE(indented.has_value());
    EXPECT_EQ(*indented,
              "<dataset value=\"2\">\n"
              "    <text>t</text>\n"
              "    <number>2</number>\n"
              "</dataset>\n");

    exporter.setCompactXml(true);
    auto compact = exporter.serialize(SampleSerializable("dataset", "t", 2.0));
    ASSERT_TRUE(compact.has_value());
    EXPECT_EQ(*compact, R"(<dataset value="2"><text>t</text><number>2</number></dataset>)");

    auto standalone = exporter.serializeAsFileStandalone(SampleSerializable("dataset"));
    ASSERT_TRUE(standalone.has_value());
    // Compact output has no line break at all, not even between the declaration and the root.
    EXPECT_EQ(standalone->find('\n'), std::string::npos) << *standalone;
}

TEST(VXmlExporter, BarePayloadHasNoDeclarationAndNoFileInformation) {
    auto text = VXmlExporter().serialize(SampleSerializable("dataset"));
    ASSERT_TRUE(text.has_value());
    // The blank after the name belongs to the match: the text has to begin with the payload's own
    // start tag and its attribute.
    EXPECT_TRUE(text->starts_with("<dataset ")) << *text;
    EXPECT_EQ(text->find("vorlan-fileinfo"), std::string::npos);
    EXPECT_EQ(text->find("<?xml"), std::string::npos);
}

TEST(VXmlExporter, OptionsAreTheInstancesOwn) {
    VXmlExporter exporter(VXml::ExportOptions{"my tool", "9.9", false});
    EXPECT_EQ(exporter.getGenerator(), "my tool");
    // A new exporter still has the default options after another was configured, so the settings
    // are not shared between instances.
    EXPECT_EQ(VXmlExporter().getOptions(), VXml::ExportOptions{});
    exporter.setGeneratorVersion("10");
    exporter.setGenerator("other");
    EXPECT_EQ(exporter.getOptions(), (VXml::ExportOptions{"other", "10", false}));
    EXPECT_EQ(VXmlExporter::getFileFormatVersion(), 4u);

    auto text = VXmlExporter("gen", "ver", true).serializeAsFileStandalone(SampleSerializable("x"));
    ASSERT_TRUE(text.has_value());
    // The two elements follow each other without a line break, which also shows that the third
    // constructor argument switched on compact output.
    EXPECT_NE(text->find("<generator>gen</generator><generator-version>ver</generator-version>"), std::string::npos)
        << *text;
}

TEST(VXmlExporter, CommentWithMarkupComesBackUnchangedAndEmptyCommentIsAnEmptyElement) {
    for (std::string comment : {std::string("a <b> & \"c\" 'd' ]]>"), std::string()}) {
        auto text = VXmlExporter().serializeAsFileStandalone(SampleSerializable("x"), comment);
        ASSERT_TRUE(text.has_value());
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_EQ(doc.Parse(text->data(), text->size()), tinyxml2::XML_SUCCESS);
        const tinyxml2::XMLElement* info = doc.RootElement()->FirstChildElement("vorlan-fileinfo");
        // Presence is checked separately because the reader gives an empty string for a missing
        // comment too, so the comparison below could not tell the two apart.
        ASSERT_NE(info->FirstChildElement("comment"), nullptr);
        EXPECT_EQ(VXml::VorlanFileInfo::buildFromXmlElement(info).comment, comment);
    }
}

// Failure tables: a null pointer and a serializable without an element are refused by every
// export operation before anything is written.
struct RefusalCase {
    const char* name;
    // A factory instead of a finished object: each test makes its own serializable when it runs,
    // and the null row can return an empty pointer.
    std::function<std::shared_ptr<VXml::XmlSerializable>()> make;
    const char* reason;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second testing::Test base.
class ExportRefusal : public ExporterFiles, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ExportRefusal, AllThreeOperationsReportContentInvalidAndWriteNothing) {
    const auto& c = GetParam();
    const auto serializable = c.make();
    const ErrorObject expected(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", c.reason);
    VXmlExporter exporter;

    auto bare = exporter.serialize(serializable);
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error(), expected);
    auto standalone = exporter.serializeAsFileStandalone(serializable, "c");
    ASSERT_FALSE(standalone.has_value());
    EXPECT_EQ(standalone.error(), expected);

    // The folder "sub" does not exist. The refusal has to come before folders are created, or the
    // listing below would show it.
    const fs::path target = dir_ / "sub" / "file.xml";
    EXPECT_EQ(exporter.saveAsFileStandalone(serializable, target, "c"), expected);
    EXPECT_TRUE(directoryEntries(dir_).empty()) << "not even the parent directory is created";

    // The overloads taking a reference need an object, so the null row stops here. The others must
    // give the same error through both kinds of overload.
    if (serializable) {
        EXPECT_EQ(exporter.serialize(*serializable).error(), expected);
        EXPECT_EQ(exporter.serializeAsFileStandalone(*serializable).error(), expected);
        // With a target already present, the refusal must neither truncate it nor leave a
        // temporary file beside it.
        writeFile(dir_ / "kept.xml", "earlier content");
        EXPECT_EQ(exporter.saveAsFileStandalone(*serializable, dir_ / "kept.xml"), expected);
        EXPECT_EQ(readFile(dir_ / "kept.xml"), "earlier content");
        EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"kept.xml"});
    }
}

// The third row does supply an element, so a null test alone would let it through. It is refused
// because the element was created by a different document than the serializer's.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusal,
    testing::Values(RefusalCase{"NullPointer", [] { return std::shared_ptr<VXml::XmlSerializable>(); },
                                "nothing to serialize: the serializable is a null pointer"},
                    RefusalCase{"NoElement", [] { return std::make_shared<xml_test::ElementlessSerializable>(); },
                                "nothing to serialize: the serializable produced no element"},
                    RefusalCase{"ElementOfAnotherDocument",
                                [] { return std::make_shared<xml_test::ForeignElementSerializable>(); },
                                "nothing to serialize: the element belongs to another document"}),
    ByRowName{});

TEST(VXmlExporter, WrapRefusesAMissingPayloadAndLeavesTheDocumentAlone) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(VXmlExporter().wrapXmlForStandalone(doc, nullptr, "").getErrorCodeEnum(),
              ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    // A refused call may not leave a declaration or a root behind in the caller's document.
    EXPECT_TRUE(doc.NoChildren());
}

TEST_F(ExporterFiles, SavedFileEqualsTheStandaloneTextExceptForTheTimestamp) {
    VXmlExporter exporter;
    // Neither "a" nor "b" exists yet, so the save has to create both folders.
    const fs::path target = dir_ / "a" / "b" / "measurement.xml";
    ASSERT_TRUE(exporter.saveAsFileStandalone(SampleSerializable("dataset"), target, "note").isNone());
    auto expected = exporter.serializeAsFileStandalone(SampleSerializable("dataset"), "note");
    ASSERT_TRUE(expected.has_value());
    // The two exports run at different moments, so their time stamps can differ and are cut out
    // before the comparison.
    EXPECT_EQ(withoutTimestamp(readFile(target)), withoutTimestamp(*expected));
    EXPECT_EQ(directoryEntries(target.parent_path()), std::vector<std::string>{"measurement.xml"});
}

TEST_F(ExporterFiles, BareFileNameIsWrittenIntoTheWorkingDirectory) {
    // The working directory belongs to the whole process. It is put back before the checks, so a
    // failing check cannot leave later tests in a folder that is about to be removed.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    // A bare name has an empty parent path, which must not be treated as a folder to create.
    const ErrorObject result = VXmlExporter().saveAsFileStandalone(SampleSerializable(), "plain.xml");
    fs::current_path(previous);
    EXPECT_TRUE(result.isNone()) << result.getMessageFormatted();
    EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"plain.xml"});
}

TEST_F(ExporterFiles, SavingReplacesAnEarlierFileAndKeepsItsPermissions) {
    const fs::path target = dir_ / "m.xml";
    writeFile(target, "earlier content");
    // The mode 0640 is set explicitly. A save that puts a new file in place of the old one has to
    // carry these bits over, since the new file would otherwise get its own.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(VXmlExporter().saveAsFileStandalone(SampleSerializable("dataset", "new"), target).isNone());
    EXPECT_NE(readFile(target).find("<text>new</text>"), std::string::npos);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"m.xml"});
}

TEST_F(ExporterFiles, SavingThroughASymbolicLinkReplacesTheLinkedFile) {
    writeFile(dir_ / "real.xml", "earlier content");
    // Renaming onto the link's own name would turn the link into a regular file and leave real.xml
    // with its earlier content. The save therefore has to work on the file behind the link.
    fs::create_symlink(dir_ / "real.xml", dir_ / "link.xml");
    ASSERT_TRUE(VXmlExporter().saveAsFileStandalone(SampleSerializable(), dir_ / "link.xml").isNone());
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
    EXPECT_NE(readFile(dir_ / "real.xml").find("vorlan-fileinfo"), std::string::npos);
}

struct SaveFailureCase {
    const char* name;
    // Sets up the trouble inside the scratch folder and returns the path to save to.
    std::function<fs::path(const fs::path& dir)> prepare;
    ErrorCodeEnum code;
    const char* detail;  // null: the file system's own message
};

class SaveFailure : public ExporterFiles, public testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailure, ReportsCodeAndPathAndLeavesNoFileBehind) {
    const auto& c = GetParam();
    const fs::path target = c.prepare(dir_);
    // Taken after the preparation, so the files made there count as present and only additions by
    // the save would show.
    const auto before = directoryEntries(dir_);
    const ErrorObject result = VXmlExporter().saveAsFileStandalone(SampleSerializable(), target);
    EXPECT_EQ(result.getErrorCodeEnum(), c.code) << result.getMessageFormatted();
    // The two parameters are the path and the detail. The count is asserted first because the
    // lines below index into them.
    ASSERT_EQ(result.getMessageParameters().size(), 2u);
    EXPECT_EQ(result.getMessageParameters()[0], ErrorParameter(target.native()));
    if (c.detail != nullptr) {
        EXPECT_EQ(result.getMessageParameters()[1], ErrorParameter(std::string(c.detail)));
    }
    EXPECT_EQ(directoryEntries(dir_), before);
}

// In the second row the parent exists but is a regular file, so opening the target fails. In the
// third row the parent "sub" is missing and cannot be created below a file. That gives the other
// error code, and the detail is the system's own message, which is not compared because its
// wording can vary.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    testing::Values(SaveFailureCase{"TargetIsADirectory",
                                    [](const fs::path& dir) {
                                        fs::create_directory(dir / "d.xml");
                                        return dir / "d.xml";
                                    },
                                    ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "could not open the file for writing"},
                    SaveFailureCase{"ParentIsARegularFile",
                                    [](const fs::path& dir) {
                                        writeFile(dir / "plain", "x");
                                        return dir / "plain" / "m.xml";
                                    },
                                    ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "could not open the file for writing"},
                    SaveFailureCase{"MissingParentBelowARegularFile",
                                    [](const fs::path& dir) {
                                        writeFile(dir / "plain", "x");
                                        return dir / "plain" / "sub" / "m.xml";
                                    },
                                    ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, nullptr}),
    ByRowName{});

TEST_F(ExporterFiles, UnwritableDirectoryCannotBeOpened) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: directory permissions do not stop writing";
    }
    fs::create_directory(dir_ / "locked");
    // Read and execute permission without write: the folder can be entered, but no file can be
    // created in it.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const ErrorObject result = VXmlExporter().saveAsFileStandalone(SampleSerializable(), dir_ / "locked" / "m.xml");
    // Permissions are restored before the checks, so the folder is normal again whatever they
    // find.
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(result.getErrorCodeEnum(), ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED);
    EXPECT_EQ(result.getMessageParameters().at(1), ErrorParameter(std::string("could not open the file for writing")));
}

// /dev/full can be opened for writing, but each write fails as if the disk were full. The error
// must therefore be the one for writing and not the one for opening.
TEST(VXmlExporter, WriteErrorOnADeviceIsReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    const ErrorObject result = VXmlExporter().saveAsFileStandalone(SampleSerializable(), "/dev/full");
    EXPECT_EQ(result, ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, "file '{0}' could not be written: {1}",
                                  "/dev/full", "an error occurred while writing the file"));
}

// A write that fails half-way (here: the file size limit) must leave the earlier file as it was and
// no temporary file behind, and a host with the default disposition of the limit's signal lives on.
// The limit is set in a child process so the test runner keeps its own.
TEST_F(ExporterFiles, FailedWriteKeepsTheEarlierFileAndLeavesNoPartialFile) {
    const fs::path target = dir_ / "m.xml";
    writeFile(target, "earlier content");
    // 256 KiB of text is far above the limit of 4096 bytes set below, so the write is bound to
    // fail part-way.
    const SampleSerializable big("dataset", std::string(256 * 1024, 'x'));
    const VXmlExporter exporter;
    const auto save_under_size_limit = [&] {
        // By default this signal ends the process when the size limit is exceeded. If the save did
        // not guard against it, the child would die by the signal and the check for exit code 0
        // would fail.
        std::signal(SIGXFSZ, SIG_DFL);
        // Keeps a child that is ended by the signal from leaving a core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Soft and hard limit are both lowered. An unprivileged process cannot raise the hard
        // limit again, so this can only be done in a child.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const ErrorObject result = exporter.saveAsFileStandalone(big, target);
        const bool expected =
            result == ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, "file '{0}' could not be written: {1}",
                                  target.native(), "an error occurred while writing the file");
        // Only the exit status gets back to the parent, so the comparison is made here. _Exit ends
        // the child at once, without running exit handlers inherited from the test program.
        std::_Exit(expected ? 0 : 1);
    };
    EXPECT_EXIT(save_under_size_limit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(target), "earlier content");
    EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"m.xml"});
}

// ---- files under trouble ----

struct ProtectedSaveCase {
    const char* name;
    mode_t mode;
    // Tells whether the file belongs to the user who saves or to somebody else.
    bool ownedByTheSaver;
};

class SaveOntoAProtectedFile : public ExporterFiles, public testing::WithParamInterface<ProtectedSaveCase> {};

// A scientist made a result read-only, or it is another user's in a shared folder: the next run of
// a script must not replace it, although the folder would allow the rename.
TEST_P(SaveOntoAProtectedFile, IsRefusedAndTheFileKeepsItsContent) {
    const ProtectedSaveCase& c = GetParam();
    // Without root rights the test's own user creates the file and also does the saving, so only
    // the row with an own file can be set up.
    if (::geteuid() != 0 && !c.ownedByTheSaver) {
        GTEST_SKIP() << "not running as root: there is no other user to own the file";
    }
    ::chmod(dir_.c_str(), 0777);
    // The folder has just been opened to everybody, so the refusal has to come from the target
    // file and not from the folder.
    const fs::path target = dir_ / "result.xml";
    writeFile(target, "protected result");
    ::chmod(target.c_str(), c.mode);
    // As root, the new file belongs to root, which already makes it another user's file for the
    // unprivileged child. For the row with an own file, ownership is handed to that child's user.
    if (::geteuid() == 0 && c.ownedByTheSaver) {
        ASSERT_EQ(::chown(target.c_str(), FileTrouble::UNPRIVILEGED_ID, FileTrouble::UNPRIVILEGED_ID), 0);
    }
    const ErrorObject expected(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}",
                               target.native(), "could not open the file for writing");
    // Root may write regardless of permission bits, so the save runs under an ordinary user. The
    // child answers 0 if the error matched and 1 otherwise.
    const FileTrouble::ChildEnd end = FileTrouble::asUnprivilegedChild(
        [&] { return VXmlExporter().saveAsFileStandalone(SampleSerializable(), target) == expected ? 0 : 1; });
    if (end.exited && end.status == FileTrouble::NO_UNPRIVILEGED_USER) {
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    }
    EXPECT_TRUE(end.exited && end.status == 0) << "exited " << end.exited << ", status " << end.status;
    EXPECT_EQ(readFile(target), "protected result");
    EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"result.xml"});
}

// Mode 0444 denies writing even to the owner. With 0644 the owner may write, but the saver is a
// different user.
INSTANTIATE_TEST_SUITE_P(Cases, SaveOntoAProtectedFile,
                         testing::Values(ProtectedSaveCase{"OwnReadOnlyFile", 0444, true},
                                         ProtectedSaveCase{"OtherUsersFileInASharedFolder", 0644, false}),
                         ByRowName{});

// Opening a FIFO for writing normally blocks until a reader opens it. The save has to return with
// an error instead of waiting.
TEST_F(ExporterFiles, SavingOntoAFifoThatNobodyReadsIsRefusedAtOnce) {
    ASSERT_TRUE(FileTrouble::makeFifo(dir_ / "pipe.xml"));
    const ErrorObject expected(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}",
                               (dir_ / "pipe.xml").native(), "could not open the file for writing");
    // In a child whose alarm ends a save that waits for a reader after all.
    const FileTrouble::ChildEnd end = FileTrouble::inChild(
        [&] {
            return VXmlExporter().saveAsFileStandalone(SampleSerializable(), dir_ / "pipe.xml") == expected ? 0 : 1;
        },
        10);
    // A child ended by the alarm did not exit by itself, so a save that blocks fails here instead
    // of hanging the test run.
    EXPECT_TRUE(end.exited && end.status == 0) << "exited " << end.exited << ", status " << end.status;
    // The FIFO must still be there: a refused save may not put a regular file in its place.
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.xml"));
}

// A reader that takes the first 4096 bytes and goes away (a `head`, a plotter that crashed): the save
// is a write error, and a host with SIGPIPE at its default disposition is not ended by it.
TEST_F(ExporterFiles, SavingIntoAFifoWhoseReaderGoesAwayIsAWriteErrorAndTheHostLives) {
    const fs::path fifo = dir_ / "pipe.xml";
    ASSERT_TRUE(FileTrouble::makeFifo(fifo));
    // 1 MiB is more than a FIFO buffers by default, so the save is still writing when the reader
    // leaves after 4096 bytes.
    const SampleSerializable big("dataset", std::string(1 << 20, 'x'));
    const ErrorObject expected(ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, "file '{0}' could not be written: {1}",
                               fifo.native(), "an error occurred while writing the file");
    std::size_t read = 0;
    const FileTrouble::ChildEnd end = FileTrouble::withAReaderThatGoesAway(
        fifo, 4096,
        [&] {
            // With the default disposition, writing to a FIFO without a reader ends the process.
            // The save itself has to prevent this for the child to reach its exit code.
            std::signal(SIGPIPE, SIG_DFL);
            return VXmlExporter().saveAsFileStandalone(big, fifo) == expected ? 0 : 1;
        },
        read);
    // The reader received its full share, which shows that the save wrote into the FIFO and did
    // not replace it with a new file.
    EXPECT_EQ(read, 4096u);
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "another outcome than the write error";
}

TEST_F(ExporterFiles, SavingThroughADanglingLinkCreatesTheLinkedFile) {
    fs::create_directory(dir_ / "results");
    // The link target is relative, so it must be resolved against the folder holding the link and
    // not the working directory. The folder "results" exists, but today.xml does not yet.
    fs::create_symlink("results/today.xml", dir_ / "latest.xml");
    ASSERT_TRUE(VXmlExporter().saveAsFileStandalone(SampleSerializable(), dir_ / "latest.xml").isNone());
    EXPECT_TRUE(fs::is_symlink(dir_ / "latest.xml"));
    EXPECT_NE(readFile(dir_ / "results" / "today.xml").find("vorlan-fileinfo"), std::string::npos);
    EXPECT_EQ(directoryEntries(dir_ / "results"), std::vector<std::string>{"today.xml"});
}

// The save is killed part-way: the earlier file stays whole. Killed as it opens the name, it leaves
// nothing else; killed once the new content is complete and synced, just before the rename, at most
// the hidden file holding the whole new content, as the README says.
struct KillCase {
    const char* name;
    FileReplacement::Moment moment;
    // Whether a complete temporary file may remain after the kill. If false, any extra entry fails
    // the test.
    bool mayLeaveTheCompleteFile;
};

// GoogleTest finds this by argument lookup and prints the row's name. Without it the row would be
// shown as raw bytes.
void PrintTo(const KillCase& row, std::ostream* out) {
    *out << row.name;
}

// The lambda installed as the seam captures nothing, so it reads the chosen moment from here. It
// is set inside the child, and the parent's copy keeps its initial value.
FileReplacement::Moment killAt = FileReplacement::Moment::OPENED;

class KilledSave : public ExporterFiles, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledSave, LeavesTheEarlierFileWhole) {
    const KillCase& c = GetParam();
    if (!FileTrouble::unnamedFilesWorkIn(dir_)) {
        GTEST_SKIP() << "the scratch folder's file system has no unnamed files: a named one is left behind there";
    }
    const fs::path target = dir_ / "m.xml";
    writeFile(target, "earlier content");
    const SampleSerializable big("dataset", std::string(1024 * 1024, 'x'));
    const FileTrouble::ChildEnd end = FileTrouble::inChild([&] {
        killAt = c.moment;
        // The seam is installed in the child only, so saves in the test process are not affected
        // by it.
        FileReplacement::setSeamForTesting([](FileReplacement::Moment moment) {
            // SIGKILL cannot be caught, so no cleanup code in the save gets a chance to run, as in
            // a real crash.
            if (moment == killAt) ::raise(SIGKILL);
        });
        (void)VXmlExporter().saveAsFileStandalone(big, target);
        // Reached only if the chosen moment never comes. The child then exits normally and the
        // first check below fails.
        return 0;
    });
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.status, SIGKILL);
    EXPECT_EQ(readFile(target), "earlier content");
    std::vector<std::string> entries = directoryEntries(dir_);
    std::erase(entries, "m.xml");
    // A single leftover is accepted if the row allows it and its name has the temporary prefix. It
    // must then contain the complete 1 MiB of payload, and a half-written file fails.
    if (c.mayLeaveTheCompleteFile && entries.size() == 1 && entries[0].starts_with(".m.xml.tmp-")) {
        const std::string left = readFile(dir_ / entries[0]);
        EXPECT_NE(left.find(std::string(1024 * 1024, 'x')), std::string::npos);
        EXPECT_NE(left.find("</"), std::string::npos);
        // An accepted leftover is dropped from the list, so the final check can demand an empty
        // list for both rows.
        entries.clear();
    }
    EXPECT_EQ(entries, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(ExporterFiles, KilledSave,
                         testing::Values(KillCase{"AsItOpensTheName", FileReplacement::Moment::OPENED, false},
                                         KillCase{"WithTheNewContentCompleteBeforeTheRename",
                                                  FileReplacement::Moment::WRITTEN, true}),
                         ByRowName{});

// Reported as saved only once the new file and the folders holding it are on disk: the file before
// the rename, then its folder, then the folder above each folder the save made.
TEST_F(ExporterFiles, ASaveIsOnDiskWithItsFoldersBeforeItReportsSuccess) {
    const fs::path target = dir_ / "new" / "m.xml";
    // The probe runs at each recorded sync and notes whether the target name exists at that
    // moment, which places the sync before or after the rename.
    FsyncRecorder::Recording recording([&] { return fs::exists(target) ? "there" : "missing"; });
    ASSERT_TRUE(VXmlExporter().saveAsFileStandalone(SampleSerializable(), target).isNone());
    std::vector<std::string> synced;
    std::vector<std::string> seen;
    for (const auto& sync : recording.syncs()) {
        synced.push_back(sync.what);
        seen.push_back(sync.probe);
    }
    EXPECT_EQ(synced, (std::vector<std::string>{"file", (dir_ / "new").native(), dir_.native()}));
    // The file is synced while its name is still missing, so the rename comes later. Folder "new"
    // is synced next to keep the new name, then the scratch folder, because "new" itself was
    // created in it.
    EXPECT_EQ(seen, (std::vector<std::string>{"missing", "there", "there"}));
}

struct TimestampCase {
    const char* name;
    boost::posix_time::ptime time;
    const char* expected;
};

class LocalTimestamp : public testing::TestWithParam<TimestampCase> {};

TEST_P(LocalTimestamp, HasSixFractionDigitsOrNone) {
    EXPECT_EQ(VXml::formatLocalTimestamp(GetParam().time), GetParam().expected);
}

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// The fourth duration argument counts microseconds: 12345 becomes ".012345" with its leading zero
// kept. A time without a fraction gets neither a point nor zeros, and midnight is still written
// with its full time.
INSTANTIATE_TEST_SUITE_P(
    Times, LocalTimestamp,
    testing::Values(
        TimestampCase{"WholeSecond", ptime(date(2024, 3, 5), time_duration(14, 7, 9)), "2024-03-05T14:07:09"},
        TimestampCase{"Microseconds", ptime(date(2024, 3, 5), time_duration(14, 7, 9, 12345)),
                      "2024-03-05T14:07:09.012345"},
        TimestampCase{"OneMicrosecondBeforeMidnight", ptime(date(1999, 12, 31), time_duration(23, 59, 59, 999999)),
                      "1999-12-31T23:59:59.999999"},
        TimestampCase{"Midnight", ptime(date(2000, 1, 1), time_duration(0, 0, 0)), "2000-01-01T00:00:00"}),
    ByRowName{});

// A time that falls exactly on a whole second is printed without a fraction, so both lengths have
// to be accepted.
TEST(VXmlExporter, CurrentTimeStringHasNineteenOrTwentySixCharacters) {
    for (int i = 0; i < 20; ++i) {
        const std::string now = VXmlExporter::getCurrentTimeString();
        EXPECT_TRUE(isTimestamp(now)) << now;
    }
}

// A host program's comma-decimal locale must not reach the file: the same serializable prints the
// same text, and the numbers read back.
TEST(VXmlExporter, CommaDecimalLocaleDoesNotChangeTheText) {
    // 0.1 has a fraction, so a comma-decimal locale would show in the text. The reference is made
    // before the locale changes.
    const SampleSerializable sample("dataset", "t", 0.1);
    const auto reference = VXmlExporter().serialize(sample);
    ASSERT_TRUE(reference.has_value());

    // The destructor restores the earlier locale when the test ends, including when it is skipped.
    xml_test::ScopedCommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no comma-decimal locale (de_DE) is installed";
    }
    const auto text = VXmlExporter().serialize(sample);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, *reference);
    // Seventeen significant digits identify a double exactly, hence the long form of 0.1 in the
    // attribute.
    EXPECT_NE(text->find(R"(value="0.10000000000000001")"), std::string::npos) << *text;

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(text->data(), text->size()), tinyxml2::XML_SUCCESS);
    // Reading happens while the comma locale is still active. The fallback is 0.0, so a number
    // that could not be read cannot pass as 0.1.
    EXPECT_EQ(VXml::XmlNumberText::attributeOr(doc.RootElement(), "value", 0.0), 0.1);
    EXPECT_EQ(VXml::XmlNumberText::textOr(doc.RootElement()->FirstChildElement("number"), 0.0), 0.1);
}

}  // namespace
