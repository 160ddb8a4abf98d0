// Texts that are not UTF-8, in any request the session sends, against the loopback workstation,
// which ends the connection at such a text message as every WebSocket peer must: each request is
// refused before anything of it leaves, and the connection and the job running on it go on.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "jobs/model/jobinfo_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "session/resource.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace json = boost::json;

namespace {

// Serves both as the session's request limit and as the bound of the tests' own waits; long enough
// that a slow machine does not reach it.
constexpr auto LIMIT = std::chrono::seconds(30);
// The byte 0xE4 is a whole letter in Latin-1, but in UTF-8 it opens a three-byte sequence. The dot
// after it cannot continue one, so the text is invalid.
const std::string LATIN1 = "Messung_\xe4.dat";

// A job that carries its metadata into its start request.
class JobWithMetadata : public FakeJob {
public:
    // In the initialiser, the inner `meta` is the parameter, which is moved into the member of the
    // same name.
    explicit JobWithMetadata(json::object meta) : FakeJob("meta_job"), meta(std::move(meta)) {}
    const json::object getMetaDataObject() const override { return meta; }
    // Reads its end as the job model's jobs do, so that a run reports the job's error.
    void processJobResult(const json::object& message) override {
        // A message without a job_info object leaves `info` as it was.
        if (const json::value* i = message.if_contains("job_info"); i != nullptr && i->is_object()) {
            info = jobInfoFromJson(i->get_object());
        }
    }

private:
    json::object meta;
};

// Builds the complete expected error, so code, template and arguments are all compared. For "name"
// it reads: invalid parameter 'name': a text sent to the workstation must be valid UTF-8.
ErrorObject refusedText(const std::string& member) {
    return ErrorObject(ErrorCodeEnum::INVALID_PARAMETER, "invalid parameter '{0}': {1}", member,
                       "a text sent to the workstation must be valid UTF-8");
}

struct TextCase {
    const char* name;
    // Makes one call with a bad text and returns the error it ended with. An empty ErrorObject
    // means the call was not refused, which fails the comparison. Only the upload row uses `file`.
    std::function<ErrorObject(LinkJsonSession&, const std::filesystem::path& file)> call;
    // The member the refusal names.
    std::string member;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives each row a workstation whose jobs do not end by themselves, a session to it and a small
// file to upload.
class TextsThatAreNotUtf8 : public ::testing::TestWithParam<TextCase> {
protected:
    TextsThatAreNotUtf8() {
        workstation.onJob("", [](const json::object&) {
            ScriptedWorkstation::JobRun run;
            // Withholding the end keeps the job running while the bad request is tried, until the
            // test sends its stop.
            run.holdEnd = true;
            return run;
        });
        session.setRequestTimeout(LIMIT);
        // mkstemp() replaces the X's in place and creates the file, so it needs a writable string,
        // and the path is known only after the call.
        std::string pattern = "/tmp/vl-texts-XXXXXX";
        const int descriptor = ::mkstemp(pattern.data());
        EXPECT_GE(descriptor, 0);
        if (descriptor >= 0) ::close(descriptor);
        file = pattern;
        std::ofstream(file) << "content";
    }
    ~TextsThatAreNotUtf8() override {
        session.disconnect();
        // The overload with an error code does not throw on a failed removal, which matters inside
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    ScriptedWorkstation workstation;
    // Declared after the workstation because it reads its address and port; members are also
    // destroyed in reverse order, so the session goes first.
    LinkJsonSession session{workstation.address(), workstation.port(), 0, "", ""};
    std::filesystem::path file;
};

// A held job runs on the connection while the row makes its call. The request count shows that
// nothing was sent, a further request shows that the connection still works, and the job's regular
// end shows that it was not disturbed.
TEST_P(TextsThatAreNotUtf8, AreRefusedBeforeAnythingIsSentAndTheConnectionAndItsJobGoOn) {
    ASSERT_EQ(session.connect(), ErrorObject{});
    FakeJob held("held_job");
    std::promise<json::object> ended;
    const std::size_t before = workstation.requests().size();
    session.doJobAsync(held, [&ended](const json::object& done) { ended.set_value(done); });
    // Waits until the job's start has arrived. Otherwise it could be counted after `sent` was
    // taken and look like a leaked request.
    ASSERT_TRUE(workstation.waitForRequests(before + 1, LIMIT));
    const std::size_t sent = workstation.requests().size();

    const ErrorObject refused = GetParam().call(session, file);
    EXPECT_EQ(refused, refusedText(GetParam().member)) << refused.getMessageFormatted();

    // Has to come before the resource list below, which is a request of its own and raises the
    // count.
    EXPECT_EQ(workstation.requests().size(), sent);
    EXPECT_EQ(session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
    EXPECT_TRUE(session.getResourceList(ResourceTypeEnum::WAVE).has_value());
    // The job that ran meanwhile ends as the workstation ends it.
    session.sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH);
    std::future<json::object> end = ended.get_future();
    // Asserted before get(), which would block without limit if the job never ended.
    ASSERT_EQ(end.wait_for(LIMIT), std::future_status::ready);
    // This detail shows that the job ended through the stop and not through a lost connection.
    EXPECT_EQ(end.get().at("job_info").at("status_detail"), "STOPPED_BY_USER");
}

// Success becomes an empty error, so an upload that wrongly goes through fails the comparison in
// the test.
ErrorObject errorOf(const std::expected<Resource, ErrorObject>& outcome) {
    return outcome ? ErrorObject{} : outcome.error();
}

// The last entry of a row is the path to the bad text inside the request: object keys and array
// indexes from zero, joined by slashes.
INSTANTIATE_TEST_SUITE_P(
    EveryRequest, TextsThatAreNotUtf8,
    ::testing::Values(
        TextCase{
            "ResourceName",
            [](LinkJsonSession& s, const auto&) { return errorOf(s.createResource(ResourceTypeEnum::WAVE, LATIN1)); },
            "name"},
        TextCase{"UploadNameGiven",
                 [](LinkJsonSession& s, const std::filesystem::path& file) {
                     // The file itself exists and is readable, so the refusal can only be about
                     // the name. The bytes 0xFF and 0xFE occur nowhere in UTF-8.
                     return errorOf(s.createResourceFromFile(ResourceTypeEnum::WAVE, file, "\xff\xfe"));
                 },
                 "name"},
        TextCase{"ResourceIdOfARefresh",
                 [](LinkJsonSession& s, const auto&) {
                     Resource resource("wave-\xfc", ResourceTypeEnum::WAVE);
                     return s.getUpdatedResourceInfo(resource);
                 },
                 "resource_id"},
        TextCase{"ResourceIdOfARead",
                 [](LinkJsonSession& s, const auto&) {
                     std::vector<char> out;
                     return s.retrieveResource(Resource("wave-\xfc", ResourceTypeEnum::WAVE), out, 0, 0);
                 },
                 "resource_id"},
        TextCase{"ResourceIdOfADownload",
                 [](LinkJsonSession& s, const auto&) {
                     Resource resource("wave-\xfc", ResourceTypeEnum::WAVE);
                     // Set by hand, as this resource was not fetched from the workstation; it
                     // claims ten bytes to download.
                     resource.info.size = 10;
                     std::string out;
                     return s.retrieveFullResource(resource, out, 0);
                 },
                 "resource_id"},
        TextCase{"ResourceIdOfAnAppend",
                 [](LinkJsonSession& s, const auto&) {
                     return s.appendToResource(Resource("wave-\xfc", ResourceTypeEnum::WAVE), {'a'});
                 },
                 "resource_id"},
        TextCase{"ResourceIdOfADelete",
                 [](LinkJsonSession& s, const auto&) {
                     return s.deleteResource(Resource("wave-\xfc", ResourceTypeEnum::WAVE));
                 },
                 "resource_id"},
        TextCase{"SettingValue",
                 [](LinkJsonSession& s, const auto&) {
                     SettingsSet settings;
                     // 0xB5 is a continuation byte in UTF-8 and cannot follow a space.
                     settings["label"] = std::string_view("Zelle \xb5");
                     return LinkJsonSession::getError(s.updateSettings(settings));
                 },
                 "settings/label"},
        TextCase{"SettingName",
                 [](LinkJsonSession& s, const auto&) {
                     SettingsSet settings;
                     // Here the bad bytes are in the member's name. The expected path spells them
                     // as the visible characters \xfc\xdf, so the error message stays readable
                     // text.
                     settings["gr\xfc\xdf"] = 1;
                     return LinkJsonSession::getError(s.updateSettings(settings));
                 },
                 "settings/gr\\xfc\\xdf"},
        TextCase{"JobMetadata",
                 [](LinkJsonSession& s, const auto&) {
                     // The valid "operator" entry comes first, so the refusal has to name the
                     // member that is really at fault.
                     JobWithMetadata job(json::object{{"operator", "A"}, {"sample", "Zelle \xb5"}});
                     return s.doJob(job);
                 },
                 "job/job_meta/sample"},
        TextCase{"TextDeepInsideAJob",
                 [](LinkJsonSession& s, const auto&) {
                     // 0xC3 opens a two-byte sequence that never gets its second byte. The text
                     // sits under "x" in the second element of "notes", hence notes/1/x.
                     JobWithMetadata job(json::object{{"notes", json::array{"fine", json::object{{"x", "\xc3"}}}}});
                     return s.doJob(job);
                 },
                 "job/job_meta/notes/1/x"},
        TextCase{"ConnectionId",
                 [](LinkJsonSession& s, const auto&) {
                     WebsocketConnectionInfo connection;
                     connection.connection_id = "conn-\xe9";
                     return s.dropQnsConnection(connection);
                 },
                 "connection_id"},
        TextCase{"RawRequest",
                 [](LinkJsonSession& s, const auto&) {
                     // The request is handed over as finished text, so the refusal names the whole
                     // "request" and arrives through the callback like a reply.
                     std::promise<json::object> reply;
                     const json::string id = s.newRequestId();
                     // The id is passed separately and also written into the text. The bad byte
                     // stands in an ordinary literal because a raw string literal does not process
                     // escapes.
                     s.sendRawRequest(
                         id,
                         R"({"do":"/id","x":")" + std::string("\xe4") + R"(","request_id":")" + std::string(id) + "\"}",
                         [&reply](const json::object& r) { reply.set_value(r); }, 30000);
                     std::future<json::object> got = reply.get_future();
                     // If no reply comes in time, the empty error makes the row fail instead of
                     // hanging.
                     if (got.wait_for(LIMIT) != std::future_status::ready) return ErrorObject{};
                     return LinkJsonSession::getError(got.get());
                 },
                 "request"}),
    ByRowName{});

// A file's own name is the library's choice of resource name: one written in Latin-1 is sent as
// the text it meant there.
TEST(TextsThatAreNotUtf8Files, AFileNamedInLatin1UploadsUnderTheNameItMeant) {
    ScriptedWorkstation workstation;
    LinkJsonSession session(workstation.address(), workstation.port(), 0, "", "");
    session.setRequestTimeout(LIMIT);
    ASSERT_EQ(session.connect(), ErrorObject{});
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vl-latin1-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / LATIN1;
    std::ofstream(file) << "wave";

    const std::expected<Resource, ErrorObject> created =
        session.createResourceFromFile(ResourceTypeEnum::WAVE, file, "");
    // Removed before the first assertion, so a failing check does not leave the folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(created.has_value()) << created.error().getMessageFormatted();
    // Latin-1 0xE4 is code point U+00E4, which UTF-8 writes as two bytes: 0xC0 | (0xE4 >> 6) =
    // 0xC3 and 0x80 | (0xE4 & 0x3F) = 0xA4.
    EXPECT_EQ(created->getName(), "Messung_\xc3\xa4.dat");
    EXPECT_EQ(workstation.resourceContent(created->getId()), "wave");
    session.disconnect();
}

}  // namespace
