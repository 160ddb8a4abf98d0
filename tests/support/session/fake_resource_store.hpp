#pragma once

#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json_common/resources/resourceinfo_json.hpp"
#include "support/session/fake_link_ll_session.hpp"

// The workstation's resource store behind a FakePeer: it answers the resource requests
// ("/<TYPE>/create", "/append", "/get", "/delete", "/list", "/info", "/download") from memory,
// the way the workstation does, and records what it was asked. Anything else is answered with a
// bare success. Everything it does runs on the fake session's worker thread.
class FakeResourceStore : public std::enable_shared_from_this<FakeResourceStore> {
public:
    struct Stored {
        ResourceInfo info;  // its size is reported as given, not derived from the content
        std::string content;
    };
    // Sees every request first; a reply it returns is sent instead of the store's own answer.
    using Intercept =
        std::function<std::optional<boost::json::object>(const std::string& verb, const boost::json::object& request)>;

    static std::shared_ptr<FakeResourceStore> attachTo(FakePeer& peer);

    // Adds a resource; its info's size is set to the content's unless `reportedSize` is given.
    void put(ResourceInfo info, std::string content, std::optional<std::uint64_t> reportedSize = std::nullopt);
    std::optional<Stored> find(const std::string& id) const;
    void setIntercept(Intercept intercept);
    // "/download" pushes the content as one binary message: after the reply (the default), before
    // it, or not at all.
    enum class Binary { AFTER_REPLY, BEFORE_REPLY, NEVER };
    void setDownloadBinary(Binary binary);

    // The requests in arrival order, and their verbs ("create", "append", ...).
    std::vector<boost::json::object> requests() const;
    std::vector<std::string> verbs() const;

private:
    FakeResourceStore() = default;
    void answer(FakePeer& peer, const boost::json::object& request);

    mutable std::mutex mutex;
    std::map<std::string, Stored> stored;
    std::vector<std::string> order;  // ids in creation order, for "/list"
    int created = 0;
    Intercept intercept;
    Binary binary = Binary::AFTER_REPLY;
    std::vector<boost::json::object> received;
    std::vector<std::string> receivedVerbs;
};
