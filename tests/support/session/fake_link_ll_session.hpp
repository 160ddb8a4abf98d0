#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/abstract_link_ll_session.hpp"
#include "transport/link_ll_session_factory.hpp"

// A scripted workstation behind a fake low-level session, for fast deterministic tests of the
// client session. Everything the real session does on its worker thread (handlers, status
// callback) the fake does on a worker thread of its own, one task at a time, in order.
//
// The peer outlives the sessions its factory makes; a test keeps a shared pointer to it, scripts
// it (connect outcome, answers, refused sends) and acts as the workstation (push frames, drop the
// connection). Frames go to the session that is connected at the time.
class FakePeer : public std::enable_shared_from_this<FakePeer> {
public:
    // Called on the worker thread for every text message the client sends.
    using Responder = std::function<void(FakePeer& peer, const boost::json::object& request)>;

    static std::shared_ptr<FakePeer> create() { return std::shared_ptr<FakePeer>(new FakePeer()); }

    // ---- script ----
    void setConnectResult(VorlanLinkServiceStatusEnum result);
    void setResponder(Responder responder);
    // Answer every request with {"type": "REPLY", "request_id", "status": "SUCCESS"} plus `extra`.
    void answerEverything(boost::json::object extra = {});
    // Hold every request: nothing is answered until the test does it.
    void holdEverything();
    void refuseSends(bool refuse);
    // Refuses every send for this reason (QUEUED: takes them again).
    void refuseSendsWith(AbstractLinkLlSession::SendOutcome outcome);
    // Queue text even while not connected, as a low-level session may do after a failed connect.
    void acceptSendsWhileDisconnected(bool accept);
    // When set, createSession of the factory yields null.
    void failSessionCreation(bool fail);
    // Gives the sessions a TLS policy reporting `result`.
    void useTls(const TlsVerificationResult& result);

    // ---- the workstation's actions, queued on the connected session's worker thread ----
    void pushText(std::string text);
    void pushJson(const boost::json::object& message);
    void pushBinary(std::string message);
    // The connection ends: the session reports DISCONNECTED and refuses sends afterwards.
    void dropConnection();
    // Runs `task` on the worker thread and waits for it (and so for everything queued before).
    // False when no session is connected or the worker did not get there in time.
    bool runOnWorker(std::function<void()> task, std::chrono::milliseconds limit = std::chrono::seconds(5));

    // ---- observation ----
    std::vector<std::string> sent() const;
    // The n-th request the client sent (0-based), parsed.
    boost::json::object sentRequest(std::size_t index) const;
    // Waits until at least `count` messages were sent in all.
    bool waitForSent(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // The keys the client asked to withdraw, in the order asked.
    std::vector<std::string> withdrawals() const;
    int sessionsCreated() const;
    int sessionsDisposed() const;
    std::optional<TlsConfiguration> lastTlsConfiguration() const;
    std::chrono::milliseconds lastConnectionTimeout() const;

    static boost::json::object successReply(const boost::json::object& request, boost::json::object extra = {});
    static boost::json::object failedReply(const boost::json::object& request, boost::json::object error);

private:
    friend class FakeLinkLlSession;
    friend class FakeLinkLlSessionFactory;
    FakePeer() = default;

    mutable std::mutex mutex;
    mutable std::condition_variable sentChanged;
    VorlanLinkServiceStatusEnum connectResult = VorlanLinkServiceStatusEnum::OK;
    Responder responder;
    AbstractLinkLlSession::SendOutcome refusal = AbstractLinkLlSession::SendOutcome::QUEUED;
    std::vector<std::string> withdrawn;
    bool acceptDisconnected = false;
    bool failCreation = false;
    std::optional<TlsVerificationResult> tls;
    std::vector<std::string> sentMessages;
    int created = 0;
    int disposed = 0;
    std::optional<TlsConfiguration> tlsConfiguration;
    std::chrono::milliseconds connectionTimeout{0};
    class FakeLinkLlSession* current = nullptr;
};

class FakeLinkLlSessionFactory : public LinkLlSessionAbstractFactory {
public:
    explicit FakeLinkLlSessionFactory(std::shared_ptr<FakePeer> peer, std::string host = "fake.example",
                                      std::string port = "8443")
        : peer(std::move(peer)), host(std::move(host)), port(std::move(port)) {}
    AbstractLinkLlSession* createSession() override;
    void disposeSession(AbstractLinkLlSession* session) override;

private:
    std::shared_ptr<FakePeer> peer;
    std::string host;
    std::string port;
};
