// Resources while something else happens to them, against the loopback workstation: another client
// replaces or grows a resource between the pieces of a read, a resource grows after its handle was
// read, and the connection is cut in the middle of an upload.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "resources_setup.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Used both as the request limit that Connected sets on its session and as the bound on the two
// waits of the cancellation test.
constexpr auto LIMIT = std::chrono::seconds(30);
// At 393216 bytes a piece (the split that UPLOAD_SIZE below describes) this takes three reads, so
// a change at the second one falls inside the transfer. The expected message spells out 1000000
// and the grown rows 1100000, so these numbers have to change together.
constexpr std::size_t SIZE = 1000000;

// The workstation is declared first because the session's initializer asks it for its address and
// port. Members are destroyed in reverse order, so the session also goes before the workstation it
// is connected to.
struct Connected {
    ScriptedWorkstation workstation;
    LinkJsonSession session{workstation.address(), workstation.port(), 0, "", ""};
    // A constructor cannot hold an ASSERT, so a failed connect is recorded here and the test body
    // still runs.
    Connected() {
        session.setRequestTimeout(LIMIT);
        EXPECT_EQ(session.connect(), ErrorObject{});
    }
    // Runs before either member is destroyed, so the workstation still exists during the
    // disconnect, also when an ASSERT leaves the test early.
    ~Connected() { session.disconnect(); }
};

// The id has to match the handles that the tests build by hand. Putting a resource again with this
// same info is how the read test swaps the content under an unchanged id.
json::object waveInfo() {
    return json::object{{"resource_id", "wave-1"}, {"type", "WAVE"}, {"name", "wave"}};
}

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected text instead of raising an error here.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---- a resource that changes between two pieces of one read ------------------------------------

struct ChangeCase {
    const char* name;
    // What the workstation holds under the same id from the second piece on.
    std::string (*after)(const std::string& before);
    // The length of what `after` returns for SIZE bytes; it goes into the expected message and is
    // not used to build the content.
    std::uint64_t newSize;
    // Read into a file (downloadResourceToFile) instead of memory (retrieveResource).
    bool toFile;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

// The second piece starts at 393216, which still lies inside these 500000 bytes, so the new
// content has data at that offset and the change shows in the size.
std::string smaller(const std::string&) {
    return std::string(500000, 'n');
}
// The old bytes stay as a prefix, so each piece of the old range would read the same as before;
// the total size is what gives the change away.
std::string grown(const std::string& before) {
    return before + std::string(100000, 'g');
}

class ResourceChangedWhileRead : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ResourceChangedWhileRead, FailsTheReadAndWritesNothing) {
    const ChangeCase& c = GetParam();
    Connected connected;
    const std::string before = patternBytes(SIZE);
    connected.workstation.putResource(waveInfo(), before);
    ScriptedWorkstation& workstation = connected.workstation;
    // The swap happens while the second request is being handled and before it is served, so the
    // first piece comes from the old content and the second reply already describes the new one.
    // The captured references stay valid because the read finishes within this test body.
    workstation.onceAt("/WAVE/get", 2, [&workstation, &c, &before](PeerConnection& peer, const json::object& request) {
        workstation.putResource(waveInfo(), c.after(before));
        workstation.serveResource(peer, request);
    });
    const ErrorObject expected(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                               "the resource changed while it was read: its size went from 1000000 to " +
                                   std::to_string(c.newSize) + " bytes between two pieces");

    const Resource resource("wave-1", ResourceTypeEnum::WAVE);
    if (c.toFile) {
        TemporaryDirectory directory;
        const fs::path target = directory.path / "kept.bin";
        // The unnamed stream is closed at the end of this statement, so the old text is on disk
        // before the download starts.
        std::ofstream(target) << "old content";
        EXPECT_EQ(connected.session.downloadResourceToFile(resource, target), expected);
        EXPECT_EQ(contentOf(target), "old content");
        // One entry means that the target is alone in its directory: a failed download leaves no
        // partial file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(directory.path), fs::directory_iterator{}), 1);
    } else {
        std::vector<char> out;
        EXPECT_EQ(connected.session.retrieveResource(resource, out, 0, 0), expected);
        // Only the piece read before the change, never a byte of the new content.
        EXPECT_EQ(std::string(out.begin(), out.end()), before.substr(0, Resource::DATA_CHUNK_SIZE_LIMIT));
    }
    // The piece that revealed the change is the last thing asked of the workstation; the read is
    // neither continued nor followed by another kind of request.
    EXPECT_EQ(workstation.actions().back(), "/WAVE/get");
}

INSTANTIATE_TEST_SUITE_P(Changes, ResourceChangedWhileRead,
                         ::testing::Values(ChangeCase{"ReplacedUnderItsIdBySmallerIntoMemory", smaller, 500000, false},
                                           ChangeCase{"ReplacedUnderItsIdBySmallerIntoAFile", smaller, 500000, true},
                                           ChangeCase{"GrownIntoMemory", grown, 1100000, false},
                                           ChangeCase{"GrownIntoAFile", grown, 1100000, true}),
                         ByRowName{});

// ---- a whole download of a resource that grew since its handle was read ----------------------

struct GrownCase {
    const char* name;
    // The limit passed with the call; 0 sets none, as the first row shows by taking all 2000
    // bytes.
    std::size_t limit;
    // The session's download limit; 0 leaves it.
    std::uint64_t downloadLimit;
    // Whether the download is expected to succeed; otherwise the output has to keep its previous
    // text.
    bool taken;
};

void PrintTo(const GrownCase& c, std::ostream* os) {
    *os << c.name;
}

class GrownSinceItsHandle : public ::testing::TestWithParam<GrownCase> {};

// The handle claims 1000 bytes while the workstation holds 2000, and the limits apply to the real
// size. A limit of 1500 would admit the listed size but fails, 2000 is just enough, and a session
// limit of 1999 fails by one byte.
TEST_P(GrownSinceItsHandle, IsDownloadedWholeWithinTheLimits) {
    const GrownCase& c = GetParam();
    Connected connected;
    const std::string content = patternBytes(2000);
    connected.workstation.putResource(waveInfo(), content);
    if (c.downloadLimit != 0) connected.session.setDownloadSizeLimit(c.downloadLimit);
    Resource listed("wave-1", ResourceTypeEnum::WAVE);
    listed.info.size = 1000;

    // Filled beforehand so that the failing rows can tell an untouched output from one that was
    // cleared or partly written.
    std::string out = "previous";
    const ErrorObject outcome = connected.session.retrieveFullResource(listed, out, c.limit);
    if (c.taken) {
        EXPECT_EQ(outcome, ErrorObject{});
        EXPECT_EQ(out, content);
    } else {
        EXPECT_EQ(outcome, ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                                       "downloaded resource size invalid"));
        EXPECT_EQ(out, "previous");
    }
    // Refusing the content for its size must not cost the connection, whichever way the row ends.
    EXPECT_EQ(connected.session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Limits, GrownSinceItsHandle,
                         ::testing::Values(GrownCase{"WithoutALimit", 0, 0, true},
                                           GrownCase{"WithinTheCallersLimit", 2000, 0, true},
                                           GrownCase{"OverTheCallersLimit", 1500, 0, false},
                                           GrownCase{"OverTheSessionsDownloadLimit", 0, 1999, false}),
                         ByRowName{});

// ---- an upload cut in the middle -------------------------------------------------------------

// A file of four pieces (three full ones and 20352 bytes).
constexpr std::size_t UPLOAD_SIZE = 1200000;

// The cause of the failure is passed as a parameter of the message, while the code stays that of
// the cause. The id is the one under which both upload tests look up what was stored.
ErrorObject partialLeft(ErrorCodeEnum code, const std::string& failure) {
    return ErrorObject(code,
                       "{0}; the partly uploaded resource '{1}' remains on the workstation and could not be deleted",
                       failure, "res-1");
}

class UploadCutByALostConnection : public ::testing::TestWithParam<std::size_t> {};

// The parameter is the number, from 1, of the append request at which the peer drops the
// connection. That piece is not stored, so piece 1 leaves empty content and piece 4 leaves 3 *
// 393216 = 1179648 bytes.
TEST_P(UploadCutByALostConnection, NamesThePartialResourceItLeaves) {
    const std::size_t piece = GetParam();
    Connected connected;
    connected.workstation.onceAt("/WAVE/append", piece, [](PeerConnection& peer, const json::object&) { peer.drop(); });
    TemporaryDirectory directory;
    const fs::path source = directory.path / "upload.bin";
    std::ofstream(source, std::ios::binary) << std::string(UPLOAD_SIZE, 'u');

    const auto created = connected.session.createResourceFromFile(ResourceTypeEnum::WAVE, source, "");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(),
              partialLeft(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer"));
    EXPECT_EQ(connected.workstation.resourceContent("res-1"),
              std::string((piece - 1) * Resource::DATA_CHUNK_SIZE_LIMIT, 'u'));
}

// The values cover the four pieces of UPLOAD_SIZE. A fifth would wait for an append that is not
// sent, so this list has to follow that size.
INSTANTIATE_TEST_SUITE_P(AtEveryPiece, UploadCutByALostConnection, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& row) {
                             return "Piece" + std::to_string(row.param);
                         });

// A cancellation ends every request of the call it meets, the delete of the partial resource too:
// the error names what is left, though the connection would still carry the delete.
TEST(UploadCancelled, NamesThePartialResourceItLeaves) {
    Connected connected;
    std::promise<void> held;
    // The handler neither stores nor answers the second piece, which leaves its request pending.
    // It fires once, as the promise requires: a second set_value would throw.
    connected.workstation.onceAt("/WAVE/append", 2,
                                 [&held](PeerConnection&, const json::object&) { held.set_value(); });
    TemporaryDirectory directory;
    const fs::path source = directory.path / "upload.bin";
    std::ofstream(source, std::ios::binary) << std::string(UPLOAD_SIZE, 'u');

    // The call blocks until the upload ends, so it needs its own thread. The future is declared
    // last and its destructor waits for that thread, which keeps the captured locals alive even if
    // an ASSERT below returns early.
    auto upload = std::async(std::launch::async, [&] {
        return connected.session.createResourceFromFile(ResourceTypeEnum::WAVE, source, "");
    });
    // Cancelling before the second piece has arrived could meet the first one instead, and the
    // stored content checked below would differ.
    ASSERT_EQ(held.get_future().wait_for(LIMIT), std::future_status::ready);
    connected.session.cancelPendingOperations();
    ASSERT_EQ(upload.wait_for(LIMIT), std::future_status::ready);
    const auto created = upload.get();
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), partialLeft(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"));
    EXPECT_EQ(connected.workstation.resourceContent("res-1"), std::string(Resource::DATA_CHUNK_SIZE_LIMIT, 'u'));
    EXPECT_EQ(connected.session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
}

}  // namespace
