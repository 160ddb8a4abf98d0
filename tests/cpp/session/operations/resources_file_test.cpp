/*
 * Checks how a session turns a local file into a resource and a resource into a local file, mostly
 * against a fake workstation whose store records the requests it gets. A test prepares a temporary
 * directory, may install an intercept that answers chosen requests in place of the store, makes
 * one call and then compares the returned error, the recorded verbs and what is on disk. The verb
 * lists matter as much as the results: they show which requests went out, in which order, and that
 * a refused path sends none. Intercepts have to be installed before the call they are meant to
 * affect.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <ostream>
#include <thread>

#include "file_io/file_name.hpp"
#include "json_common/base64.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "resources_setup.hpp"
#include "support/files/file_trouble.hpp"
#include "support/naming/case_name.hpp"
#include "threads/wait_interruption.hpp"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Far beyond any step of these cases.
constexpr std::chrono::seconds LIMIT{10};

// A fatal assertion returns from this helper only, so after a failed write the calling test still
// goes on, with the failure recorded.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(file.good());
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Lists one level, not the directories below it. Directory iteration has no fixed order, hence the
// sort. Comparing the full list also catches temporary files that a transfer might leave behind.
std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().native());
    std::ranges::sort(names);
    return names;
}

// The error as a failed reply carries it. Tests expect the session to hand back an equal
// ErrorObject, with the same code and text.
json::object refusal() {
    return json::value_from(ErrorObject(ErrorCodeEnum::RESOURCE_NOT_WRITABLE, "refused")).as_object();
}

// ---- creating from a file ----

TEST(ResourceFromFile, LargeFileGoesOutInBlocksOfPieces) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    // One byte more than 4 MiB (4194304), so that a block boundary falls just before the last
    // byte.
    const std::string content = patternBytes(4194305);
    writeFile(directory.path / "big.bin", content);

    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::FIRMWARE_UPDATE,
                                                               directory.path / "big.bin", "firmware");
    ASSERT_TRUE(created.has_value()) << created.error().getMessageFormatted();
    EXPECT_EQ(created->getName(), "firmware");
    // As the creation reply gave it: not refreshed after the upload.
    EXPECT_EQ(created->getSize(), 0u);

    const auto requests = setup.store->requests();
    // One creation and twelve appends.
    ASSERT_EQ(requests.size(), 13u);
    EXPECT_EQ(requests[0].at("do"), "/FIRMWARE_UPDATE/create");
    std::vector<std::size_t> pieces;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].at("do"), "/FIRMWARE_UPDATE/append");
        const json::string& data = requests[i].at("data").as_string();
        pieces.push_back(Base64::decodeLeading(std::string_view(data.data(), data.size())).size());
    }
    // The first 4194304 bytes give ten pieces of 393216, together 3932160, and a rest of 262144.
    // The last byte travels alone because pieces do not run across a block boundary; without
    // blocks the final piece would be 262145 bytes and there would be eleven.
    std::vector<std::size_t> expected(10, 393216);
    expected.push_back(262144);
    expected.push_back(1);
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(setup.store->find(created->getId())->content, content);
}

TEST(ResourceFromFile, EmptyFileOnlyCreates) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    writeFile(directory.path / "empty.bin", "");
    const auto created =
        setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "empty.bin", "");
    ASSERT_TRUE(created.has_value());
    // With no bytes to send there is no append, not even one with empty data.
    EXPECT_EQ(setup.store->verbs(), std::vector<std::string>{"create"});
}

TEST(ResourceFromFile, EmptyNameTakesTheFileName) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    fs::create_directory(directory.path / "dir");
    writeFile(directory.path / "dir" / "data.bin", "abc");
    const auto created =
        setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "dir" / "data.bin", "");
    ASSERT_TRUE(created.has_value());
    // Only the last path component counts, not "dir/data.bin". The request is checked as well as
    // the returned resource, since the name has to reach the workstation too.
    EXPECT_EQ(created->getName(), "data.bin");
    EXPECT_EQ(setup.store->requests().at(0).at("name"), "data.bin");
}

// A path that cannot serve as an upload source, with the reason expected at the end of the
// message. The relative part is joined to the temporary directory, but an absolute one such as
// "/dev/zero" replaces that directory altogether.
struct UnopenableCase {
    const char* name;
    const char* relative;
    const char* reason;
};

class ResourceFromUnopenableFile : public testing::TestWithParam<UnopenableCase> {};

// Each row gets both the folder and the FIFO, whichever it uses. The same failure has to show up
// in three ways: a line on standard error, a structured error and its formatted text.
TEST_P(ResourceFromUnopenableFile, SendsNothingAndSaysWhy) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    fs::create_directory(directory.path / "folder");
    ASSERT_TRUE(FileTrouble::makeFifo(directory.path / "pipe"));
    const fs::path path = directory.path / GetParam().relative;

    testing::internal::CaptureStderr();
    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, path, "n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not open file: " + path.native() + "\n");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED,
                                           "file '{0}' could not be opened: {1}", path.native(), GetParam().reason));
    EXPECT_EQ(created.error().getMessageFormatted(),
              "file '" + path.native() + "' could not be opened: " + GetParam().reason);
    // The file is opened before the creation request, so a bad path leaves no empty resource on
    // the workstation.
    EXPECT_TRUE(setup.peer->sent().empty());
}

// A missing file is reported with the system's own text. The others exist but are not regular
// files, and share one reason.
INSTANTIATE_TEST_SUITE_P(ResourceFromFile, ResourceFromUnopenableFile,
                         testing::Values(UnopenableCase{"Missing", "missing.bin", "No such file or directory"},
                                         UnopenableCase{"Directory", "folder", "not a regular file"},
                                         UnopenableCase{"DirectoryNamedWithASeparator", "folder/",
                                                        "not a regular file"},
                                         // Without a writer: an open for reading would wait for one.
                                         UnopenableCase{"FifoWithoutAWriter", "pipe", "not a regular file"},
                                         // Never runs dry: hundreds of megabytes went out in seconds.
                                         UnopenableCase{"EndlessDevice", "/dev/zero", "not a regular file"}),
                         ByRowName{});

// Cut at the zero, the name would upload "keep.bin" or overwrite it; neither may happen, and
// nothing is asked of the workstation.
TEST(ResourceFiles, NameWithAZeroCharacterIsRefusedBeforeAnyRequest) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "new content");
    writeFile(directory.path / "keep.bin", "precious");
    std::string name = (directory.path / "keep.bin").native();
    // The string keeps its full length, zero included, while a C call given the same characters
    // would stop at "keep.bin".
    name.push_back('\0');
    name += ".x";
    // The dereference needs the helper to refuse this name. As the expected error comes from that
    // helper, its code is checked separately below.
    const ErrorObject refused = *FileName::refuseZeroCharacter(name);

    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, name, "n");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), refused);
    EXPECT_EQ(setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), name), refused);

    EXPECT_EQ(refused.getErrorCodeEnum(), ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED);
    EXPECT_TRUE(setup.peer->sent().empty());
    EXPECT_EQ(readFile(directory.path / "keep.bin"), "precious");
    // No second file appeared, neither under the full name nor as a temporary one.
    EXPECT_EQ(entries(directory.path), std::vector<std::string>{"keep.bin"});
}

TEST(ResourceFromFile, RefusedCreationIsTheWorkstationsError) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    writeFile(directory.path / "a.bin", "abc");
    // A reply returned by the intercept is sent instead of the store's own, so this creation makes
    // nothing.
    setup.store->setIntercept(
        [](const std::string&, const json::object& request) { return FakePeer::failedReply(request, refusal()); });
    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "a.bin", "");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), ErrorObject(ErrorCodeEnum::RESOURCE_NOT_WRITABLE, "refused"));
    // No delete follows, because a refused creation leaves nothing to take away.
    EXPECT_EQ(setup.store->verbs(), std::vector<std::string>{"create"});
}

// Builds the error for an upload that failed and whose clean-up failed too. It keeps the code of
// the upload's failure and puts that failure's text in front of the id, so the caller learns both.
ErrorObject partialLeft(const std::string& failure, const std::string& id) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_NOT_WRITABLE,
                       "{0}; the partly uploaded resource '{1}' remains on the workstation and could not be deleted",
                       failure, id);
}

// A resource holding part of the file would pass for the whole one.
TEST(ResourceFromFile, FailedUploadDeletesThePartialResource) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    // Exactly two full pieces, so that one is stored before the second is refused.
    writeFile(directory.path / "a.bin", patternBytes(2 * Resource::DATA_CHUNK_SIZE_LIMIT));
    // The count is shared, so copies of the intercept still count together.
    auto appends = std::make_shared<int>(0);
    setup.store->setIntercept(
        [appends](const std::string& verb, const json::object& request) -> std::optional<json::object> {
            // The count goes up for appends alone, because the verb is tested first. Returning
            // nullopt lets the store answer as usual, so the creation, the first piece and the
            // delete really take effect.
            if (verb == "append" && ++*appends == 2) return FakePeer::failedReply(request, refusal());
            return std::nullopt;
        });
    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "a.bin", "");
    ASSERT_FALSE(created.has_value());
    // After a successful clean-up the caller sees the plain refusal, without mention of a resource
    // left behind.
    EXPECT_EQ(created.error(), ErrorObject(ErrorCodeEnum::RESOURCE_NOT_WRITABLE, "refused"));
    EXPECT_EQ(setup.store->verbs(), (std::vector<std::string>{"create", "append", "append", "delete"}));
    EXPECT_EQ(setup.store->requests().back().at("resource_id"), "res-1");
    EXPECT_FALSE(setup.store->find("res-1").has_value());
}

TEST(ResourceFromFile, UndeletablePartialResourceIsNamedInTheErrorAndOnStandardError) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    writeFile(directory.path / "a.bin", "abc");
    setup.store->setIntercept([](const std::string& verb, const json::object& request) -> std::optional<json::object> {
        // The creation is real, but neither the upload nor its clean-up can succeed, which leaves
        // "res-1" in place.
        if (verb == "append" || verb == "delete") return FakePeer::failedReply(request, refusal());
        return std::nullopt;
    });
    testing::internal::CaptureStderr();
    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "a.bin", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not delete partially uploaded resource: res-1\n");
    ASSERT_FALSE(created.has_value());
    // The failure's code, its text, and the id of what it left.
    EXPECT_EQ(created.error(), partialLeft("refused", "res-1"));
}

// Standard error is read line by line: a workstation's id, or a file name, with a line break or an
// escape in it must not forge a line there, nor reach a terminal as a control sequence.
TEST(ResourceFromFile, StandardErrorLinesShowControlCharactersEscaped) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    writeFile(directory.path / "a.bin", "abc");
    setup.store->setIntercept([](const std::string& verb, const json::object& request) -> std::optional<json::object> {
        if (verb == "create") {
            // The explicit length of 19 carries the id past its embedded zero; built from the bare
            // literal it would end before the zero and lose the "!". The store does not know this
            // id, which exists only in the reply.
            return FakePeer::successReply(
                request, {{"resource", json::value_from(resourceInfo(std::string("res-1\r\nforged\x1b[2J\0!", 19),
                                                                     ResourceTypeEnum::WAVE))}});
        }
        if (verb == "append" || verb == "delete") return FakePeer::failedReply(request, refusal());
        return std::nullopt;
    });
    testing::internal::CaptureStderr();
    const auto created = setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "a.bin", "");
    // Each control character appears as a visible escape, so the message stays one line with a
    // single real line break at its end.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not delete partially uploaded resource: res-1\\r\\nforged\\x1b[2J\\0!\n");
    EXPECT_FALSE(created.has_value());

    testing::internal::CaptureStderr();
    // The same rule for a local name: the file does not exist, and its line break must not start a
    // second "Error:" line.
    const fs::path missing = directory.path / "gone\nError: forged";
    EXPECT_FALSE(setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, missing, "").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not open file: " + directory.path.native() + "/gone\\nError: forged\n");
}

// A caller that gives an upload up (Ctrl-C) at the step that tells it what the upload made, or at
// the one that takes that away again: neither is dropped the moment it gives up, and neither keeps
// it longer than a short grace. The step is held by the workstation until the caller has given up
// (and then answered), or for the whole test.
struct GivenUpUploadCase {
    const char* name;
    // The step held, and whether the workstation answers it once the caller has given up.
    const char* held;
    // False means that the step stays unanswered until the test has measured how long the upload
    // took.
    bool answeredOnceGivenUp;
    // The first piece is refused: the upload fails by itself before the step.
    bool pieceRefused;
    // The full list of requests expected, in order, including the clean-up.
    std::vector<std::string> verbs;
    ErrorCodeEnum ends;
    // The partial resource is still on the workstation afterwards, and named on standard error.
    bool left;
};

// The test framework finds this overload by argument lookup and prints the row's name in place of
// its raw bytes.
void PrintTo(const GivenUpUploadCase& row, std::ostream* os) {
    *os << row.name;
}

class ResourceFromFileGivenUp : public testing::TestWithParam<GivenUpUploadCase> {};

// Three parties take part: the upload in its own thread, the intercept that holds one request, and
// this thread, which measures the time. The intercept reports the request's arrival, the upload's
// check then gives up, and depending on the row either that moment or the end of the measurement
// releases the intercept.
TEST_P(ResourceFromFileGivenUp, EndsSoonAndLeavesNothingItCouldTakeAway) {
    const GivenUpUploadCase& row = GetParam();
    ResourceSetup setup;
    TemporaryDirectory directory;
    writeFile(directory.path / "a.bin", patternBytes(2 * Resource::DATA_CHUNK_SIZE_LIMIT));
    // Set where requests are answered and read by the upload's check, hence atomic.
    std::atomic<bool> heldArrived{false};
    std::promise<void> gaveUp;
    std::promise<void> testEnds;
    // The row decides which promise releases the held step. The future is shared so that the
    // intercept can hold a copy of its own.
    const std::shared_future<void> opened =
        (row.answeredOnceGivenUp ? gaveUp.get_future() : testEnds.get_future()).share();
    setup.store->setIntercept(
        [&, opened](const std::string& verb, const json::object& request) -> std::optional<json::object> {
            // The wait is bounded by LIMIT, so a promise that is never fulfilled cannot hang the
            // test.
            if (verb == row.held) {
                heldArrived = true;
                // On the workstation's side: nothing else is answered meanwhile.
                opened.wait_for(LIMIT);
            }
            if (verb == "append" && row.pieceRefused) return FakePeer::failedReply(request, refusal());
            return std::nullopt;
        });
    // Gives up once the held step has reached the workstation.
    bool givenUp = false;
    // Answers whether the caller has given up, and keeps answering true once it has. The early
    // return also protects the promise, since setting its value a second time would throw.
    const auto check = [&] {
        if (!heldArrived || givenUp) return givenUp;
        givenUp = true;
        gaveUp.set_value();
        return true;
    };
    testing::internal::CaptureStderr();
    // The upload needs a thread of its own so that this one can time it and release the held step.
    std::future<std::expected<Resource, ErrorObject>> upload = std::async(std::launch::async, [&] {
        // The scope surrounds just this call, so the check is in force for the whole upload,
        // clean-up included.
        const WaitInterruption::Scope caller(check);
        return setup.session->createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "a.bin", "");
    });
    // Far within the held step's own limit, far past the grace.
    const bool endedSoon = upload.wait_for(LIMIT / 2) == std::future_status::ready;
    // Comes after the measurement and before the first assertion that could return, so a held step
    // is let go even when the upload took too long. Without it, the future's destructor would wait
    // for the upload with the step still held.
    testEnds.set_value();
    ASSERT_EQ(upload.wait_for(LIMIT), std::future_status::ready);
    const std::expected<Resource, ErrorObject> created = upload.get();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(endedSoon) << "the given-up step kept its caller";
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().getErrorCodeEnum(), row.ends) << created.error().getMessageFormatted();
    EXPECT_EQ(setup.store->verbs(), row.verbs);
    // Where the delete was held, the store may still carry it out after the release, so the
    // resource's absence or presence is not checked, only the message.
    if (row.left) {
        EXPECT_EQ(told, "Error: Could not delete partially uploaded resource: res-1\n");
    } else {
        EXPECT_FALSE(setup.store->find("res-1").has_value()) << "what the creation made was left behind";
    }
}

// In the first row the creation is answered after the caller gave up: no piece is sent, but the
// new resource is deleted and the call ends as stopped. In the second the refused piece has
// already decided the error, so giving up during the delete does not replace it with a stop.
INSTANTIATE_TEST_SUITE_P(ResourceFromFile, ResourceFromFileGivenUp,
                         testing::Values(GivenUpUploadCase{"WhileItsResourceIsCreated",
                                                           "create",
                                                           true,
                                                           false,
                                                           {"create", "delete"},
                                                           ErrorCodeEnum::STOPPED_MANUALLY,
                                                           false},
                                         GivenUpUploadCase{"WhileTheFailedUploadsResourceIsDeleted",
                                                           "delete",
                                                           false,
                                                           true,
                                                           {"create", "append", "delete"},
                                                           ErrorCodeEnum::RESOURCE_NOT_WRITABLE,
                                                           true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- saving to a file ----

TEST(ResourceToFile, CreatesMissingDirectoriesAndWritesTheContent) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    const std::string content = patternBytes(1000000);
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::DEBUG_INFO), content);
    const fs::path target = directory.path / "a" / "b" / "c.bin";
    EXPECT_EQ(setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::DEBUG_INFO), target),
              ErrorObject{});
    EXPECT_EQ(readFile(target), content);
    // The content came in "/get" pieces, after a refresh; no binary download.
    EXPECT_EQ(setup.store->verbs(), (std::vector<std::string>{"info", "get", "get", "get"}));
    // The finished file stands alone, with no temporary file beside it.
    EXPECT_EQ(entries(directory.path / "a" / "b"), std::vector<std::string>{"c.bin"});
}

TEST(ResourceToFile, ReplacesAnExistingFileKeepingItsPermissions) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "new");
    const fs::path target = directory.path / "out.bin";
    // Longer than the new content, so bytes left over from the old file would show up in the
    // comparison.
    writeFile(target, "old content that is longer");
    ::chmod(target.c_str(), 0640);
    EXPECT_EQ(setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), target), ErrorObject{});
    EXPECT_EQ(readFile(target), "new");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file type bits, leaving the permission and special bits to compare.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(directory.path), std::vector<std::string>{"out.bin"});
}

TEST(ResourceToFile, EmptyIdSendsOnlyTheRefresh) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    const fs::path target = directory.path / "x.bin";
    EXPECT_EQ(
        setup.session->downloadResourceToFile(Resource("", ResourceTypeEnum::WAVE), target),
        ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "resource", "resource_id", ""));
    // The workstation's refusal of the refresh ends the call, so no content is requested and no
    // file is made.
    EXPECT_EQ(setup.store->verbs(), std::vector<std::string>{"info"});
    EXPECT_FALSE(fs::exists(target));
}

// The file is touched only once the whole content is in hand.
TEST(ResourceToFile, FailedTransferLeavesTheOldFileAndCreatesNothing) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), patternBytes(1000000));
    auto gets = std::make_shared<int>(0);
    setup.store->setIntercept(
        [gets](const std::string& verb, const json::object& request) -> std::optional<json::object> {
            // The count runs on across both downloads below: the first stops at its second piece,
            // and the next starts at the third get and meets no refusal.
            if (verb == "get" && ++*gets == 2) return FakePeer::failedReply(request, refusal());
            return std::nullopt;
        });
    const fs::path existing = directory.path / "keep.bin";
    writeFile(existing, "precious");
    EXPECT_EQ(setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), existing),
              ErrorObject(ErrorCodeEnum::RESOURCE_NOT_WRITABLE, "refused"));
    EXPECT_EQ(readFile(existing), "precious");

    EXPECT_EQ(setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE),
                                                    directory.path / "new" / "file.bin"),
              ErrorObject{});  // the third "/get" onwards succeed again
    // The failed attempt left no temporary file beside the old one.
    EXPECT_EQ(entries(directory.path), (std::vector<std::string>{"keep.bin", "new"}));
}

TEST(ResourceToFile, NoConnectionTouchesNothing) {
    FakeSessionSetup setup;
    TemporaryDirectory directory;
    const fs::path target = directory.path / "a" / "x.bin";
    EXPECT_EQ(setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), target).getErrorCodeEnum(),
              ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED);
    // Not even the parent directory "a" was made, so the connection is checked before the disk is
    // touched.
    EXPECT_TRUE(entries(directory.path).empty());
}

// The target lies in a temporary directory whose name is known only while the test runs, so the
// path and the expected error are given as functions.
struct FileErrorCase {
    const char* name;
    // Prepares the directory and gives the target path.
    std::function<fs::path(const fs::path&)> prepare;
    std::function<ErrorObject(const fs::path&)> expected;
    std::string text;  // the formatted message with "<path>" for the target
};

class ResourceToFileError : public testing::TestWithParam<FileErrorCase> {};

// Compares the structured error and the formatted text separately, since equal text alone would
// not prove the right code or arguments.
TEST_P(ResourceToFileError, ReportsTheFileError) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "abc");
    const fs::path target = GetParam().prepare(directory.path);
    const ErrorObject error = setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), target);
    EXPECT_EQ(error, GetParam().expected(target));
    std::string text = GetParam().text;
    // 6 is the length of "<path>". A row whose text lacks the placeholder would make replace
    // throw, as find then returns npos.
    text.replace(text.find("<path>"), 6, target.native());
    EXPECT_EQ(error.getMessageFormatted(), text);
}

// Both targets name a directory: one that exists, and one that was never made but ends in a
// separator and so has no file name.
INSTANTIATE_TEST_SUITE_P(ResourceToFile, ResourceToFileError,
                         testing::Values(FileErrorCase{"TargetIsADirectory",
                                                       [](const fs::path& d) {
                                                           fs::create_directory(d / "taken");
                                                           return d / "taken";
                                                       },
                                                       [](const fs::path& p) {
                                                           return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED,
                                                                              "file '{0}' could not be opened: {1}",
                                                                              p.native(), "Is a directory");
                                                       },
                                                       "file '<path>' could not be opened: Is a directory"},
                                         FileErrorCase{"PathEndsWithASeparator",
                                                       [](const fs::path& d) { return d / "dir" / ""; },
                                                       [](const fs::path& p) {
                                                           return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED,
                                                                              "file '{0}' could not be opened: {1}",
                                                                              p.native(), "Is a directory");
                                                       },
                                                       "file '<path>' could not be opened: Is a directory"}),
                         ByRowName{});

TEST(ResourceToFile, DirectoryThatCannotBeMadeIsReportedWithTheSystemsText) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "abc");
    // A regular file stands where a parent directory is needed, so "plain/sub" cannot be made.
    writeFile(directory.path / "plain", "x");
    const ErrorObject error = setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE),
                                                                    directory.path / "plain" / "sub" / "x.bin");
    EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::UNEXPECTED_EXCEPTION);
    EXPECT_EQ(error.getMessageFormatString(), "an unexpected exception occured: {0}");
    // Only the system's reason is searched for, because the text around it comes from the library
    // and may differ.
    EXPECT_NE(error.getMessageFormatted().find("Not a directory"), std::string::npos) << error.getMessageFormatted();
    EXPECT_EQ(readFile(directory.path / "plain"), "x");
}

// ---- saving to a file under trouble ----

// The folder is shared and the rename would be allowed; the file's own protection must hold.
TEST(ResourceToFile, AFileTheCallerMayNotWriteIsRefusedAndKept) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "new content");
    ::chmod(directory.path.c_str(), 0777);
    const fs::path target = directory.path / "result.bin";
    writeFile(target, "protected");
    ::chmod(target.c_str(), 0444);
    // Root is not bound by permission bits, so the test has to switch users. The file is given to
    // the user it switches to: mode 0444 denies writing even to the owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), FileTrouble::UNPRIVILEGED_ID, FileTrouble::UNPRIVILEGED_ID), 0);
    }
    // Declared outside the block so that the checks below run after the process has its former
    // rights back.
    ErrorObject error;
    {
        // The session has threads of its own, so the whole process is unprivileged for the call.
        const FileTrouble::UnprivilegedForAWhile unprivileged;
        if (!unprivileged.active()) GTEST_SKIP() << "cannot switch to an unprivileged user here";
        error = setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), target);
    }
    EXPECT_EQ(error, ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}",
                                 target.native(), "Permission denied"));
    EXPECT_EQ(readFile(target), "protected");
    EXPECT_EQ(entries(directory.path), std::vector<std::string>{"result.bin"});
}

// Nobody reads the FIFO. Should the download wait for a reader after all, a reader turns up after
// ten seconds, so the test ends (failing) instead of hanging.
TEST(ResourceToFile, AFifoThatNobodyReadsIsRefusedAtOnce) {
    // A second thread guards against a hang while this one makes the call. The flag tells it that
    // the call has returned, and the mutex and condition variable let it end at once in the normal
    // case.
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "abc");
    const fs::path pipe = directory.path / "pipe";
    ASSERT_TRUE(FileTrouble::makeFifo(pipe));
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a call that finishes before this wait begins, and wakeups without
        // cause.
        if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        // A non-blocking open for reading succeeds without a writer and frees one that is blocked
        // in its own open. The reader then stays open until the call is over, so the writer does
        // not lose it halfway.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        finished.wait(lock, [&] { return done; });
        if (reader >= 0) ::close(reader);
    });
    const ErrorObject error = setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), pipe);
    {
        // The flag changes under the mutex, so the notification cannot fall between the other
        // thread's test of it and its wait.
        const std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    rescue.join();
    // This is the system's text for a non-blocking open for writing on a FIFO that has no reader.
    EXPECT_EQ(error, ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}",
                                 pipe.native(), "No such device or address"));
    // The FIFO was not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(ResourceToFile, ADanglingLinkGetsTheFileItPointsTo) {
    ResourceSetup setup;
    TemporaryDirectory directory;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "downloaded");
    // The link's target is relative, so it is resolved from the directory that holds the link, not
    // from the working directory.
    fs::create_symlink("missing.bin", directory.path / "link.bin");
    EXPECT_EQ(
        setup.session->downloadResourceToFile(Resource("r1", ResourceTypeEnum::WAVE), directory.path / "link.bin"),
        ErrorObject{});
    // Renaming a finished file onto the link's own path would have replaced the link; it has to
    // survive, with the content in the file it names.
    EXPECT_TRUE(fs::is_symlink(directory.path / "link.bin"));
    EXPECT_EQ(readFile(directory.path / "missing.bin"), "downloaded");
}

}  // namespace
