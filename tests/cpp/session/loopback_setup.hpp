#pragma once
// What the suites that run a client session against the loopback workstation share: a connected
// session, the messages the workstation reads and writes, and a bounded wait for a condition.

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "jobs_setup.hpp"
#include "session/link_json_session.hpp"
#include "session/resource.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace jobs_test {

inline std::shared_ptr<LinkJsonSession> connected(const LoopbackWorkstation& workstation, unsigned flags = 0) {
    auto session = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), flags, "", "");
    EXPECT_EQ(session->connect(), ErrorObject{});
    return session;
}

inline json::object parse(const PeerEvent& event) {
    const json::value parsed = json::parse(event.payload);
    return parsed.is_object() ? parsed.as_object() : json::object{};
}

inline std::string text(const json::value& message) {
    return json::serialize(message);
}

inline json::object reply(const json::object& request, json::object extra = {}) {
    json::object out{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}};
    for (auto& member : extra) out[member.key()] = member.value();
    return out;
}

inline json::object event(json::object body) {
    return json::object{{"type", "EVENT"}, {"event", std::move(body)}};
}

// Waits, without sleeping for long, until `done` holds or the limit runs out.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A job result of 21 bytes, the length of the loopback workstation's scripted contents.
inline Resource jobResult(std::string id) {
    ResourceInfo info;
    info.resource_id = std::move(id);
    info.type = ResourceTypeEnum::JOB_RESULT;
    info.size = 21;
    return Resource(std::move(info));
}

}  // namespace jobs_test
