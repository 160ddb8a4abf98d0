#include "file_io/file_bytes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/files/file_trouble.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace fs = std::filesystem;
using FileBytes::Refusal;
using FileTrouble::ScratchFolder;
using FileTrouble::writeContent;

std::string readWhole(const FileBytes::ReadableFile& file) {
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    std::size_t done = 0;
    EXPECT_EQ(FileBytes::readFully(file.descriptor(), bytes.data(), bytes.size(), done), 0);
    bytes.resize(done);
    return bytes;
}

// Another program puts a new file in the name's place after it was opened: the open file is still
// the old one, with its own size and its own bytes.
TEST(FileBytes, SizeAndBytesComeFromTheFileThatWasOpened) {
    ScratchFolder folder;
    writeContent(folder / "doc.xml", "the first document");
    auto file = FileBytes::openRegular(folder / "doc.xml");
    ASSERT_TRUE(file.has_value());
    writeContent(folder / "next.xml", "the second, longer document");
    ASSERT_EQ(std::rename((folder / "next.xml").c_str(), (folder / "doc.xml").c_str()), 0);
    EXPECT_EQ(file->size(), 18u);
    EXPECT_EQ(readWhole(*file), "the first document");
}

// A writer replaces the name over and over with one of two documents of different sizes; every
// read gives one of them whole. Reading the size by the name and the bytes by a second open gave
// the size of one and the bytes of the other about once in a hundred reads.
TEST(FileBytes, AFileReplacedWhileItIsReadGivesOneWholeFile) {
    ScratchFolder folder;
    const std::string first(300000, 'a');
    const std::string second(450000, 'b');
    writeContent(folder / "doc.xml", first);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; !done.load(); ++round) {
            const fs::path fresh = folder / ("fresh-" + std::to_string(round % 2));
            writeContent(fresh, round % 2 == 0 ? second : first);
            std::rename(fresh.c_str(), (folder / "doc.xml").c_str());
        }
    });
    int mixed = 0;
    for (int i = 0; i < 1500; ++i) {
        const auto bytes = FileBytes::readAll(folder / "doc.xml");
        if (!bytes || (*bytes != first && *bytes != second)) ++mixed;
    }
    done = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
}

struct SpecialCase {
    const char* name;
    // Makes the special file in the folder and gives its name.
    std::function<fs::path(const fs::path&)> prepare;
    Refusal::Reason reason;
    int error;
};

class SpecialName : public testing::TestWithParam<SpecialCase> {};

// Nothing with no end, or that waits for a writer, is read: such a name is refused at once.
TEST_P(SpecialName, IsRefusedWithoutWaitingOrReading) {
    ScratchFolder folder;
    const fs::path name = GetParam().prepare(folder.path());
    const auto file = FileBytes::openRegular(name);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().reason, GetParam().reason);
    EXPECT_EQ(file.error().error, GetParam().error);
    const auto bytes = FileBytes::readAll(name);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), ErrorObject(ErrorCodeEnum::FILE_NOT_FOUND, "file not found: '{0}'", name.native()));
}

INSTANTIATE_TEST_SUITE_P(
    FileBytes, SpecialName,
    testing::Values(SpecialCase{"FifoWithoutAWriter",
                                [](const fs::path& d) {
                                    FileTrouble::makeFifo(d / "pipe");
                                    return d / "pipe";
                                },
                                Refusal::Reason::NOT_REGULAR, 0},
                    SpecialCase{"EndlessDevice", [](const fs::path&) { return fs::path("/dev/zero"); },
                                Refusal::Reason::NOT_REGULAR, 0},
                    SpecialCase{"Directory", [](const fs::path& d) { return d; }, Refusal::Reason::NOT_REGULAR, EISDIR},
                    SpecialCase{"Missing", [](const fs::path& d) { return d / "missing"; }, Refusal::Reason::NOT_FOUND,
                                ENOENT}),
    ByRowName{});

TEST(FileBytes, APrefixStopsAtItsLimitAndAShortFileIsReadWhole) {
    ScratchFolder folder;
    writeContent(folder / "f", "0123456789");
    EXPECT_EQ(FileBytes::readPrefix(folder / "f", 4).value(), "0123");
    EXPECT_EQ(FileBytes::readPrefix(folder / "f", 65536).value(), "0123456789");
    writeContent(folder / "empty", "");
    EXPECT_EQ(FileBytes::readAll(folder / "empty").error().getErrorCodeEnum(), ErrorCodeEnum::FILE_IS_EMPTY);
}

}  // namespace
