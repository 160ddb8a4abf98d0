/*
 * Runs a session on one worker thread that drains a task queue, and a peer that scripts the
 * session and records what it does. A send is recorded on the caller's thread, then a task hands
 * it to the responder, whose reply is queued as a further task and reaches the client's handler
 * from there. Pushes and drops from the test take the same queue, so they keep their order. The
 * peer's mutex guards script and records, queueMutex guards the queue. Where both are held, the
 * peer's is taken first, and no client handler or responder runs under either.
 */
#include "support/session/fake_link_ll_session.hpp"

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <future>

namespace json = boost::json;

namespace {

// What the client sends may hold Infinity and NaN.
json::object parseSent(const std::string& text) {
    json::parse_options options;
    options.allow_infinity_and_nan = true;
    return json::parse(text, {}, options).as_object();
}

}  // namespace

// The session itself: a worker thread draining a task queue, like the real session's I/O thread.
class FakeLinkLlSession : public AbstractLinkLlSession {
public:
    FakeLinkLlSession(std::shared_ptr<FakePeer> peer) : peer(std::move(peer)) {
        // The parameter has been moved from and hides the member, hence this->peer. The result is
        // copied here, so a later useTls affects only sessions created after it.
        if (this->peer->tls) ssl.emplace(*this->peer->tls);
    }

    ~FakeLinkLlSession() override {
        // Must come before the members go away: tasks still in the queue use the handlers and the
        // peer.
        stopWorker();
        std::lock_guard lock(peer->mutex);
        if (peer->current == this) peer->current = nullptr;
    }

    // The outcome is settled before this returns, so the future is ready at once. Only the
    // CONNECTED callback comes later, on the worker.
    std::future<VorlanLinkServiceStatusEnum> asyncConnect() override {
        std::promise<VorlanLinkServiceStatusEnum> outcome;
        VorlanLinkServiceStatusEnum result;
        {
            std::lock_guard lock(peer->mutex);
            result = peer->connectResult;
            // Recorded before the outcome is looked at, so a test can check timeout and TLS
            // settings of a refused connect too.
            peer->connectionTimeout = connectionTimeout;
            if (ssl) peer->tlsConfiguration = ssl->configuration;
        }
        // A session that already has a worker answers ALREADY_RUNNING whatever result was
        // scripted. A refused connect starts no worker, so it may be tried again on the same
        // session.
        if (worker.joinable()) {
            result = VorlanLinkServiceStatusEnum::ALREADY_RUNNING;
        } else if (result == VorlanLinkServiceStatusEnum::OK) {
            worker = std::thread([this] { run(); });
            {
                std::lock_guard lock(peer->mutex);
                peer->current = this;
            }
            // Set before the callback is queued, so a client that sends from inside its CONNECTED
            // callback is not turned away with CLOSED.
            connected = true;
            post([this] {
                if (statusCallback) statusCallback(VorlanLinkConnectionStatusEnum::CONNECTED);
            });
        }
        outcome.set_value(result);
        return outcome.get_future();
    }

    VorlanLinkServiceStatusEnum connect() override { return asyncConnect().get(); }

    void disconnect() override {
        // The worker cannot join itself. On this path the thread stays joinable until a later
        // disconnect or the destructor, called from another thread, joins it.
        if (std::this_thread::get_id() == worker.get_id()) {
            // From a handler: only ask the worker to finish, as the real session does.
            reportDisconnected();
            std::lock_guard lock(queueMutex);
            stopping = true;
            queueChanged.notify_all();
            return;
        }
        // The report goes to the end of the queue, so frames pushed earlier are still delivered
        // first. stopWorker then lets the queue run dry, which means the DISCONNECTED callback has
        // run by the time this returns.
        if (worker.joinable()) post([this] { reportDisconnected(); });
        stopWorker();
    }

    bool send(const std::string& message) override { return sendWithKey(message, {}) == SendOutcome::QUEUED; }

    // Nothing waits here: what is sent reaches the peer at once, so nothing is left to withdraw.
    std::size_t withdraw(const std::vector<std::string>& keys) override {
        std::lock_guard lock(peer->mutex);
        peer->withdrawn.insert(peer->withdrawn.end(), keys.begin(), keys.end());
        return 0;
    }

    SendOutcome sendWithKey(const std::string& message, std::string_view) override {
        {
            std::lock_guard lock(peer->mutex);
            // A scripted refusal wins over the connection state. Refused messages are not
            // recorded, so sent() lists only those that were taken.
            if (peer->refusal != SendOutcome::QUEUED) return peer->refusal;
            if (!connected && !peer->acceptDisconnected) return SendOutcome::CLOSED;
            peer->sentMessages.push_back(message);
            peer->sentChanged.notify_all();
        }
        // If no worker has been started yet, the task stays in the queue: the message counts as
        // sent but gets no answer for now.
        post([this, message] {
            FakePeer::Responder responder;
            {
                std::lock_guard lock(peer->mutex);
                // Looked up when the task runs, so a responder set after the send still answers
                // it. It is copied out and called without the lock because it usually pushes a
                // reply, which takes the same mutex.
                responder = peer->responder;
            }
            if (responder) responder(*peer, parseSent(message));
        });
        return SendOutcome::QUEUED;
    }

    void setReceiveHandler(const MessageHandler& handler) override { textHandler = handler; }
    void setReceiveBinaryHandler(const MessageHandler& handler) override { binaryHandler = handler; }
    VorlanLinkConnectionStatusEnum getConnectionStatus() const override {
        return connected ? VorlanLinkConnectionStatusEnum::CONNECTED : VorlanLinkConnectionStatusEnum::DISCONNECTED;
    }
    void setConnectionStatusCallback(const StatusCallback& callback) override { statusCallback = callback; }
    // Points into the session itself, so it is valid only as long as the session is.
    AbstractLinkLlSslImpl* getSsl() override { return ssl ? &*ssl : nullptr; }

    // Queues a task for the worker; dropped when the worker has finished.
    bool post(std::function<void()> task) {
        std::lock_guard lock(queueMutex);
        if (stopping) return false;
        queue.push_back(std::move(task));
        queueChanged.notify_all();
        return true;
    }

    void deliverText(std::string text) {
        // The connection is checked at delivery, not when the frame was queued: a frame queued
        // behind a dropConnection is discarded.
        if (connected && textHandler) textHandler(std::move(text));
    }
    void deliverBinary(std::string message) {
        if (connected && binaryHandler) binaryHandler(std::move(message));
    }
    void reportDisconnected() {
        // The exchange lets only the first caller report. When dropConnection is followed by
        // disconnect, two reports are queued, and the second finds false and returns. The flag is
        // already down when the callback runs, so the callback sees DISCONNECTED.
        if (!connected.exchange(false)) return;
        if (statusCallback) statusCallback(VorlanLinkConnectionStatusEnum::DISCONNECTED);
    }

private:
    // Stores the client's TLS settings, which asyncConnect copies to the peer, and reports the
    // scripted verification result; no handshake takes place.
    class FakeSsl : public AbstractLinkLlSslImpl {
    public:
        explicit FakeSsl(TlsVerificationResult result) : result(std::move(result)) {}
        void setTlsConfiguration(const TlsConfiguration& c) override { configuration = c; }
        const TlsVerificationResult& getLastVerifictionResult() const override { return result; }
        TlsConfiguration configuration;
        TlsVerificationResult result;
    };

    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [&] { return !queue.empty() || stopping; });
                // The wait ends with an empty queue only when stopping is set, so the worker
                // leaves after the last queued task and not before.
                if (queue.empty()) return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            // Run with queueMutex released, since tasks post further tasks.
            task();
        }
    }

    void stopWorker() {
        {
            std::lock_guard lock(queueMutex);
            // Tasks queued so far still run (the DISCONNECTED report among them); later ones are dropped.
            stopping = true;
            queueChanged.notify_all();
        }
        // Does nothing on a second call, because a joined thread is no longer joinable.
        if (worker.joinable() && std::this_thread::get_id() != worker.get_id()) worker.join();
        // Taken only after the join: the tasks being drained lock the peer's mutex themselves, and
        // holding it while waiting for them would deadlock.
        std::lock_guard lock(peer->mutex);
        // A newer session may have become current in the meantime and must stay so.
        if (peer->current == this) peer->current = nullptr;
    }

    std::shared_ptr<FakePeer> peer;
    std::optional<FakeSsl> ssl;
    MessageHandler textHandler;
    MessageHandler binaryHandler;
    StatusCallback statusCallback;
    std::atomic<bool> connected{false};

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> queue;
    // Guarded by queueMutex. Once it is set, post refuses new tasks.
    bool stopping = false;
    std::thread worker;
};

// ---- FakePeer ----------------------------------------------------------------------------------

void FakePeer::setConnectResult(VorlanLinkServiceStatusEnum result) {
    std::lock_guard lock(mutex);
    connectResult = result;
}

void FakePeer::setResponder(Responder r) {
    std::lock_guard lock(mutex);
    responder = std::move(r);
}

void FakePeer::answerEverything(json::object extra) {
    // The same extra members go into every reply. The reply is queued behind whatever already
    // waits, not delivered inside the responder call.
    setResponder([extra](FakePeer& peer, const json::object& request) { peer.pushJson(successReply(request, extra)); });
}

void FakePeer::holdEverything() {
    // Without a responder, messages are still recorded and can be answered later with pushJson.
    setResponder(nullptr);
}

void FakePeer::refuseSends(bool refuse) {
    refuseSendsWith(refuse ? AbstractLinkLlSession::SendOutcome::CLOSED : AbstractLinkLlSession::SendOutcome::QUEUED);
}

void FakePeer::refuseSendsWith(AbstractLinkLlSession::SendOutcome outcome) {
    std::lock_guard lock(mutex);
    refusal = outcome;
}

std::vector<std::string> FakePeer::withdrawals() const {
    std::lock_guard lock(mutex);
    return withdrawn;
}

void FakePeer::acceptSendsWhileDisconnected(bool accept) {
    std::lock_guard lock(mutex);
    acceptDisconnected = accept;
}

void FakePeer::failSessionCreation(bool fail) {
    std::lock_guard lock(mutex);
    failCreation = fail;
}

void FakePeer::useTls(const TlsVerificationResult& result) {
    std::lock_guard lock(mutex);
    tls = result;
}

void FakePeer::pushText(std::string text) {
    // Held until the task is posted. A session needs this mutex to clear current before it is
    // deleted, so the pointer stays valid here. The task may keep the bare pointer, as it runs on
    // that session's own worker.
    std::lock_guard lock(mutex);
    if (current == nullptr) return;
    FakeLinkLlSession* session = current;
    session->post([session, text = std::move(text)]() mutable { session->deliverText(std::move(text)); });
}

void FakePeer::pushJson(const json::object& message) {
    pushText(json::serialize(message));
}

void FakePeer::pushBinary(std::string message) {
    std::lock_guard lock(mutex);
    if (current == nullptr) return;
    FakeLinkLlSession* session = current;
    session->post([session, message = std::move(message)]() mutable { session->deliverBinary(std::move(message)); });
}

void FakePeer::dropConnection() {
    std::lock_guard lock(mutex);
    if (current == nullptr) return;
    FakeLinkLlSession* session = current;
    session->post([session] { session->reportDisconnected(); });
}

bool FakePeer::runOnWorker(std::function<void()> task, std::chrono::milliseconds limit) {
    // Shared with the task, which may still run after a timeout has ended this call. For the same
    // reason the task must not refer to locals of a caller that gives up. std::function also needs
    // a copyable callable, which a bare promise in the capture would prevent.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(mutex);
        if (current == nullptr) return false;
        if (!current->post([task = std::move(task), done] {
                task();
                done->set_value();
            })) {
            return false;
        }
    }
    // Waits without the mutex, since the tasks ahead may need it. Called from the worker itself
    // this can only time out, as the task cannot start before the caller is done.
    return finished.wait_for(limit) == std::future_status::ready;
}

std::vector<std::string> FakePeer::sent() const {
    std::lock_guard lock(mutex);
    return sentMessages;
}

json::object FakePeer::sentRequest(std::size_t index) const {
    std::lock_guard lock(mutex);
    // Throws when fewer messages were sent, so call waitForSent(index + 1) first.
    return parseSent(sentMessages.at(index));
}

bool FakePeer::waitForSent(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex);
    // Counts from the peer's creation and across its sessions: after two sends, a count of 3 waits
    // for one more, and a count of 2 returns true at once.
    return sentChanged.wait_for(lock, limit, [&] { return sentMessages.size() >= count; });
}

int FakePeer::sessionsCreated() const {
    std::lock_guard lock(mutex);
    return created;
}

int FakePeer::sessionsDisposed() const {
    std::lock_guard lock(mutex);
    return disposed;
}

std::optional<TlsConfiguration> FakePeer::lastTlsConfiguration() const {
    std::lock_guard lock(mutex);
    return tlsConfiguration;
}

std::chrono::milliseconds FakePeer::lastConnectionTimeout() const {
    std::lock_guard lock(mutex);
    return connectionTimeout;
}

json::object FakePeer::successReply(const json::object& request, json::object extra) {
    json::object reply;
    reply["type"] = "REPLY";
    // The client matches replies by this id; a request without one throws here.
    reply["request_id"] = request.at("request_id");
    reply["status"] = "SUCCESS";
    // Applied last, so an extra member named "status" or "type" replaces the standard one.
    for (auto& [key, value] : extra) reply[key] = value;
    return reply;
}

json::object FakePeer::failedReply(const json::object& request, json::object error) {
    json::object reply;
    reply["type"] = "REPLY";
    reply["request_id"] = request.at("request_id");
    reply["status"] = "FAILED";
    reply["error"] = std::move(error);
    return reply;
}

// ---- factory -------------------------------------------------------------------------------------

AbstractLinkLlSession* FakeLinkLlSessionFactory::createSession() {
    {
        std::lock_guard lock(peer->mutex);
        // A refused creation is not counted in sessionsCreated.
        if (peer->failCreation) return nullptr;
        ++peer->created;
    }
    auto* session = new FakeLinkLlSession(peer);
    session->host = host;
    session->port = port;
    return session;
}

void FakeLinkLlSessionFactory::disposeSession(AbstractLinkLlSession* session) {
    if (session == nullptr) return;
    // Deleted before the mutex is taken, because the destructor locks it too and would otherwise
    // deadlock. The count thus rises only once the worker is done.
    delete session;
    std::lock_guard lock(peer->mutex);
    ++peer->disposed;
}
