#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "session/link_json_session.hpp"
#include "support/session/fake_link_ll_session.hpp"

// Collects values handed over from other threads and lets a test wait for them with a limit.
template <class T>
class Inbox {
public:
    void put(T value) {
        std::lock_guard lock(mutex);
        values.push_back(std::move(value));
        changed.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return values.size() >= count; });
    }
    std::vector<T> all() {
        std::lock_guard lock(mutex);
        return values;
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return values.size();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<T> values;
};

// A client session over a scripted peer; connect() is left to the test.
struct FakeSessionSetup {
    std::shared_ptr<FakePeer> peer = FakePeer::create();
    std::unique_ptr<LinkJsonSession> session = std::make_unique<LinkJsonSession>(new FakeLinkLlSessionFactory(peer));
    Inbox<VorlanLinkConnectionStatusEnum> statuses;

    FakeSessionSetup() {
        session->setConnectionStatusCallback([this](VorlanLinkConnectionStatusEnum s) { statuses.put(s); });
    }
    ~FakeSessionSetup() { session.reset(); }
};

// A connected session whose workstation answers every request with the request id plus `reply`,
// counting the requests it was asked.
struct Answering {
    FakeSessionSetup setup;
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    explicit Answering(boost::json::object reply) {
        EXPECT_EQ(setup.session->connect(), ErrorObject{});
        setup.peer->setResponder([reply, asked = asked](FakePeer& peer, const boost::json::object& request) {
            ++*asked;
            boost::json::object answer{{"type", "REPLY"}, {"request_id", request.at("request_id")}};
            for (const auto& member : reply) answer[member.key()] = member.value();
            peer.pushJson(answer);
        });
    }
};

// The error object of a reply, for comparing with the expected code and message.
inline std::uint64_t errorNumber(const boost::json::object& reply) {
    return reply.at("error").at("number").to_number<std::uint64_t>();
}
inline std::string errorMessage(const boost::json::object& reply) {
    return std::string(reply.at("error").at("message").as_string());
}
