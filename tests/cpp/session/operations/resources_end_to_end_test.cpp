/*
 * Runs a link session against a small in-memory store and compares the bytes at both ends. The
 * session's JSON requests reach the store's message handler, which picks an action by the last
 * part of the request path, reads or changes a map of byte strings and replies to the same peer.
 * The tests look into that map from their own thread, so a mutex guards it. Each test attaches the
 * store before it connects, because requests need the handler in place.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "json_common/base64.hpp"
#include "resources_setup.hpp"
#include "session/link_json_session.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace json = boost::json;

// Resources over the real WebSocket transport, against the loopback workstation stand-in: content
// goes up in base64 pieces and comes back both in pieces and as one binary message.
namespace {

// A minimal resource store on the stand-in's I/O thread.
class LoopbackStore {
public:
    // The handler keeps a pointer to this store, so the store has to stay alive for as long as
    // messages can arrive.
    explicit LoopbackStore(LoopbackWorkstation& workstation) {
        workstation.setMessageHandler([this](PeerConnection& peer, const PeerEvent& event) {
            if (event.kind == PeerEventKind::TEXT) answer(peer, json::parse(event.payload).as_object());
        });
    }

    // Returns a copy made under the lock. An unknown id yields an empty string and is added to the
    // map, which also shifts the number in the next created id.
    std::string content(const std::string& id) {
        std::lock_guard lock(mutex);
        return contents[id];
    }

    // The size the information of every resource claims from now on, whatever it holds.
    void claimSize(std::uint64_t size) {
        std::lock_guard lock(mutex);
        claimedSize = size;
    }

private:
    void answer(PeerConnection& peer, const json::object& request) {
        const std::string path(request.at("do").as_string());
        // "/WAVE/append" gives "append"; a path without a slash is taken whole, because npos + 1
        // wraps to 0.
        const std::string verb = path.substr(path.rfind('/') + 1);
        json::object reply{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}};
        std::lock_guard lock(mutex);
        if (verb == "create") {
            const std::string id = "e2e-" + std::to_string(contents.size() + 1);
            // Indexing inserts the empty entry, so the first id is "e2e-1" and the next "e2e-2".
            contents[id];
            reply["resource"] = {{"resource_id", id}, {"type", "WAVE"}, {"name", request.at("name")}};
        } else {
            const std::string id(request.at("resource_id").as_string());
            std::string& stored = contents[id];
            if (verb == "append") {
                const json::string& data = request.at("data").as_string();
                const std::vector<char> bytes = Base64::decodeLeading(std::string_view(data.data(), data.size()));
                stored.append(bytes.data(), bytes.size());
            } else if (verb == "get") {
                // The offset is cut to the stored size first, so the subtraction below cannot
                // wrap. With 1000000 bytes stored, offset 786432 and limit 393216 give a count of
                // 213568; an offset past the end gives 0.
                const auto offset =
                    std::min<std::uint64_t>(request.at("offset").to_number<std::uint64_t>(), stored.size());
                const auto count =
                    std::min<std::uint64_t>(request.at("limit").to_number<std::uint64_t>(), stored.size() - offset);
                reply["data"] = Base64::encode(stored.data() + offset, count);
                reply["resource_total_size"] = stored.size();
            } else if (verb == "info") {
                reply["resource"] = {
                    {"resource_id", id}, {"type", "WAVE"}, {"size", claimedSize.value_or(stored.size())}};
            } else if (verb == "download") {
                // A download is answered by two messages, the text reply and then the raw bytes.
                // The return keeps the reply from going out a second time.
                peer.sendText(json::serialize(reply));
                peer.sendBinary(stored);
                return;
            }
        }
        peer.sendText(json::serialize(reply));
    }

    std::mutex mutex;
    std::map<std::string, std::string> contents;
    // While empty, the information reply gives the true stored size.
    std::optional<std::uint64_t> claimedSize;
};

TEST(ResourcesEndToEnd, UploadFromAFileAndReadBackBothWays) {
    LoopbackWorkstation workstation;
    LoopbackStore store(workstation);
    LinkJsonSession session(workstation.address(), workstation.port(), 0, "", "");
    session.setRequestTimeout(std::chrono::seconds(5));
    ASSERT_EQ(session.connect(), ErrorObject{});

    TemporaryDirectory directory;
    // More than two pieces of 393216 bytes, so the content crosses piece boundaries and ends in a
    // shorter piece of 213568.
    const std::string content = patternBytes(1000000);
    {
        // The inner scope closes the stream, so the bytes are on disk before the upload reads
        // them.
        std::ofstream file(directory.path / "wave.bin", std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    auto created = session.createResourceFromFile(ResourceTypeEnum::WAVE, directory.path / "wave.bin", "");
    ASSERT_TRUE(created.has_value()) << created.error().getMessageFormatted();
    EXPECT_EQ(created->getName(), "wave.bin");
    EXPECT_EQ(store.content(created->getId()), content);

    std::vector<char> pieces;
    EXPECT_EQ(session.retrieveResource(*created, pieces, 0, 0), ErrorObject{});
    EXPECT_EQ(std::string(pieces.begin(), pieces.end()), content);

    // Size 0 in the creation reply: the whole download refreshes it first.
    std::string whole;
    EXPECT_EQ(session.retrieveFullResource(*created, whole, 0), ErrorObject{});
    // The call updated the caller's own resource object, whose size was 0 until then.
    EXPECT_EQ(created->getSize(), content.size());
    EXPECT_EQ(whole, content);

    // The "copy" directory does not exist yet; the download has to make it.
    EXPECT_EQ(session.downloadResourceToFile(*created, directory.path / "copy" / "wave.bin"), ErrorObject{});
    std::ifstream copy(directory.path / "copy" / "wave.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), content);
    session.disconnect();
}

// The size the workstation declared is what the resource held when it was asked; it may have grown
// since. The whole message is taken, within what the caller accepts, and the connection goes on.
TEST(ResourcesEndToEnd, ADownloadLongerThanDeclaredIsTakenWholeWithinTheCallersLimit) {
    LoopbackWorkstation workstation;
    LoopbackStore store(workstation);
    LinkJsonSession session(workstation.address(), workstation.port(), 0, "", "");
    session.setRequestTimeout(std::chrono::seconds(5));
    ASSERT_EQ(session.connect(), ErrorObject{});
    auto created = session.createResource(ResourceTypeEnum::WAVE, "wave.bin");
    ASSERT_TRUE(created.has_value());
    const std::string content = patternBytes(200000);
    ASSERT_EQ(session.appendToResource(*created, std::vector<char>(content.begin(), content.end())), ErrorObject{});
    // From here the information reply says 1000 while a download still brings 200000 bytes.
    store.claimSize(1000);

    std::string whole = "untouched";
    EXPECT_EQ(session.retrieveFullResource(*created, whole, 0), ErrorObject{});
    EXPECT_EQ(whole, content);

    // A caller that accepts less than the message brings refuses it without taking it in.
    whole = "untouched";
    // The declared 1000 would fit within 150000, so only the length of the message itself, 200000,
    // can cause this refusal.
    EXPECT_EQ(session.retrieveFullResource(*created, whole, 150000),
              ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                          "downloaded resource size invalid"));
    EXPECT_EQ(whole, "untouched");
    EXPECT_EQ(session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
    std::vector<char> pieces;
    // One more exchange shows that the refused message left the connection usable; only its
    // success is checked, not the bytes.
    EXPECT_EQ(session.retrieveResource(*created, pieces, 0, 0), ErrorObject{});
    session.disconnect();
}

}  // namespace
