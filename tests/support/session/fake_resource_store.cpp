/*
 * Answers the client's resource requests from memory, acting as a FakePeer's responder. Each
 * request is logged, offered to the test's intercept, and otherwise handled by its verb against
 * the stored entries. This happens on the session's worker while the test fills and inspects the
 * store from its own thread, so both sides go through the store's mutex. The map holds the entries
 * and the order list their ids in order of arrival; the two must always name the same ids.
 */
#include "support/session/fake_resource_store.hpp"

#include <algorithm>
#include <boost/json/value_from.hpp>

#include "json_common/base64.hpp"
#include "json_common/detail/enum_names.hpp"

namespace json = boost::json;

namespace {

json::object notFound() {
    return json::object{{"number", 0x4010},
                        {"code", "ID_NOT_FOUND"},
                        {"message", "could not find {0} with {1} '{2}'"},
                        {"message_parameters", json::array{"resource", "resource_id", ""}}};
}

}  // namespace

std::shared_ptr<FakeResourceStore> FakeResourceStore::attachTo(FakePeer& peer) {
    std::shared_ptr<FakeResourceStore> store(new FakeResourceStore());
    // The responder shares ownership, so the store lives at least as long as the peer keeps it.
    // Setting another responder on the peer detaches the store.
    peer.setResponder([store](FakePeer& p, const json::object& request) { store->answer(p, request); });
    return store;
}

void FakeResourceStore::put(ResourceInfo info, std::string content, std::optional<std::uint64_t> reportedSize) {
    std::lock_guard lock(mutex);
    // A reported size may differ from the real one, to play a workstation whose listing disagrees
    // with the content.
    info.size = reportedSize.value_or(content.size());
    // Copied because info is moved from below. Putting an existing id again replaces the entry but
    // keeps its place in the list.
    const std::string id = info.resource_id;
    if (!stored.contains(id)) order.push_back(id);
    stored[id] = Stored{std::move(info), std::move(content)};
}

std::optional<FakeResourceStore::Stored> FakeResourceStore::find(const std::string& id) const {
    std::lock_guard lock(mutex);
    auto found = stored.find(id);
    if (found == stored.end()) return std::nullopt;
    // A copy, since the worker may change or delete the entry once the lock is gone.
    return found->second;
}

void FakeResourceStore::setIntercept(Intercept i) {
    std::lock_guard lock(mutex);
    intercept = std::move(i);
}

void FakeResourceStore::setDownloadBinary(Binary b) {
    std::lock_guard lock(mutex);
    binary = b;
}

std::vector<json::object> FakeResourceStore::requests() const {
    std::lock_guard lock(mutex);
    return received;
}

std::vector<std::string> FakeResourceStore::verbs() const {
    std::lock_guard lock(mutex);
    return receivedVerbs;
}

void FakeResourceStore::answer(FakePeer& peer, const json::object& request) {
    const json::value* doValue = request.if_contains("do");
    const std::string path = doValue != nullptr && doValue->is_string() ? std::string(doValue->get_string()) : "";
    // Splits at the last slash: "/data/get" has it at 5, which gives the verb "get" and the type
    // name "data". Without a slash the whole text is the verb and the type name stays empty.
    const std::size_t slash = path.rfind('/');
    const std::string verb = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string typeName = slash == std::string::npos || slash == 0 ? "" : path.substr(1, slash - 1);

    Intercept hook;
    {
        std::lock_guard lock(mutex);
        // Logged before the intercept is asked, so requests() and verbs() also show what the
        // intercept answered.
        received.push_back(request);
        receivedVerbs.push_back(verb);
        hook = intercept;
    }
    // Called without the lock, so the hook may use the store's own methods. Its reply goes out
    // unchanged and the stored entries are left alone; with no reply the normal handling follows.
    if (hook) {
        if (std::optional<json::object> reply = hook(verb, request)) {
            peer.pushJson(*reply);
            return;
        }
    }

    const json::value* idValue = request.if_contains("resource_id");
    const std::string id = idValue != nullptr && idValue->is_string() ? std::string(idValue->get_string()) : "";
    // Each branch below releases this lock before it calls the peer. The iterator and references
    // into the map hold only until then, so what a reply needs is copied out first.
    std::unique_lock lock(mutex);
    auto found = stored.find(id);
    const bool known = found != stored.end();

    if (verb == "create") {
        ResourceInfo info;
        info.resource_id = "res-" + std::to_string(++created);
        // An unknown type name does not fail the request; the resource is created as UNDEFINED.
        info.type = EnumNames::fromName<ResourceTypeEnum>(typeName).value_or(ResourceTypeEnum::UNDEFINED);
        info.name = std::string(request.at("name").as_string());
        info.created = "2026-01-01T00:00:00";
        order.push_back(info.resource_id);
        stored[info.resource_id] = Stored{info, {}};
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request, {{"resource", json::value_from(info)}}));
    } else if (verb == "append" && known) {
        const json::string& data = request.at("data").as_string();
        const std::vector<char> bytes = Base64::decodeLeading(std::string_view(data.data(), data.size()));
        found->second.content.append(bytes.data(), bytes.size());
        // Follows the real content from here on, replacing a differing size given to put.
        found->second.info.size = found->second.content.size();
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request));
    } else if (verb == "get" && known) {
        const std::string& content = found->second.content;
        const auto offset = request.at("offset").to_number<std::uint64_t>();
        const auto limit = request.at("limit").to_number<std::uint64_t>();
        // Both values are clamped to the content. With 10 bytes, offset 8 and limit 5 give 2 bytes
        // from 8; offset 12 gives from 10 and count 0, so reading past the end succeeds with no
        // data.
        const std::size_t from = std::min<std::uint64_t>(offset, content.size());
        const std::size_t count = std::min<std::uint64_t>(limit, content.size() - from);
        json::object extra{{"data", Base64::encode(content.data() + from, count)},
                           {"resource_total_size", content.size()}};
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request, std::move(extra)));
    } else if (verb == "delete" && known) {
        stored.erase(found);
        // Must go together with the map entry: "list" looks up every id in order and would throw
        // on one that is missing.
        order.erase(std::ranges::find(order, id));
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request));
    } else if (verb == "list") {
        json::array list;
        for (const std::string& each : order) {
            const Stored& s = stored.at(each);
            if (EnumNames::name(s.info.type).value_or("") == typeName) list.push_back(json::value_from(s.info));
        }
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request, {{"resources", std::move(list)}}));
    } else if (verb == "info" && known) {
        json::value info = json::value_from(found->second.info);
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request, {{"resource", std::move(info)}}));
    } else if (verb == "download" && known) {
        std::string content = found->second.content;
        const Binary when = binary;
        lock.unlock();
        // Reply and binary frame share the worker's queue, so they arrive in the order pushed.
        // With any other setting only the reply goes out, as if the data never came.
        if (when == Binary::BEFORE_REPLY) peer.pushBinary(content);
        peer.pushJson(FakePeer::successReply(request));
        if (when == Binary::AFTER_REPLY) peer.pushBinary(std::move(content));
    } else if (verb == "create" || verb == "append" || verb == "get" || verb == "delete" || verb == "info" ||
               verb == "download") {
        // Reached by the verbs that need an existing resource when the id is not stored.
        lock.unlock();
        peer.pushJson(FakePeer::failedReply(request, notFound()));
    } else {
        // Verbs the store does not model get a plain success, so the client is not left waiting.
        lock.unlock();
        peer.pushJson(FakePeer::successReply(request));
    }
}
