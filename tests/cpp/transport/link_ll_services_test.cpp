#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session_probe.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "transport/detail/send_queue_budget.hpp"
#include "transport/link_ll_session.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using namespace std::chrono_literals;
using transport_test::WAIT;
using Flags = VorlanLinkConnectionFlags;
using Status = VorlanLinkServiceStatusEnum;
using ConnectionStatus = VorlanLinkConnectionStatusEnum;

constexpr std::size_t STALLING_MESSAGE_SIZE = 32 * 1024 * 1024;

std::string allByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

// A connected plain or TLS session with a probe on its handlers, and the peer's side of it.
struct Connected {
    explicit Connected(bool tls, LinkLlTimeLimits limits = transport_test::quickLimits(),
                       const std::function<void(AbstractLinkLlSession&)>& beforeConnect = {}) {
        LoopbackWorkstation::Options options;
        if (tls) {
            static const TestCertificate ca = CertificateFactory::makeCa();
            static const TestCertificate server = CertificateFactory::makeServer(ca);
            options.tls = CertificateFactory::identity(server);
            auto session = std::make_unique<TlsLinkLlSession>("localhost", "0", Flags::USE_SSL, "", "");
            session->setTimeLimitsForTesting(limits);
            TlsConfiguration configuration;
            configuration.trusted_ca_certificates = {ca.certificatePem()};
            session->getSsl()->setTlsConfiguration(configuration);
            this->session = std::move(session);
        } else {
            auto session = std::make_unique<PlainLinkLlSession>("127.0.0.1", "0", 0, "", "");
            session->setTimeLimitsForTesting(limits);
            this->session = std::move(session);
        }
        peer = std::make_unique<LoopbackWorkstation>(options);
        session->port = peer->port();
        probe.install(*session);
        if (beforeConnect) {
            beforeConnect(*session);
        }
        status = session->connect();
        if (status == Status::OK) {
            connection = peer->waitForConnection(WAIT);
        }
    }

    ~Connected() {
        if (session) {
            session->disconnect();
        }
    }

    // The workstation answers "sync" and reads nothing after it; returns once the answer arrived,
    // so the workstation has certainly stopped reading.
    void workstationStopsReading() {
        peer->setMessageHandler([](PeerConnection& connection, const PeerEvent& event) {
            if (event.payload != "sync") return;
            connection.sendText("ack");
            connection.stopReading();
        });
        ASSERT_TRUE(session->send("sync"));
        auto ack = probe.nextMessage(WAIT);
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->payload, "ack");
    }

    std::unique_ptr<AbstractLinkLlSession> session;
    std::unique_ptr<LoopbackWorkstation> peer;
    SessionProbe probe;
    Status status = Status::ALREADY_RUNNING;
    std::shared_ptr<PeerConnection> connection;
};

class LinkLlServices : public testing::TestWithParam<bool> {};

std::string streamName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "Tls" : "Plain";
}

TEST_P(LinkLlServices, RoutesTextAndBinaryMessagesUnchanged) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    ASSERT_NE(c.connection, nullptr);
    const std::string binary = allByteValues();
    const std::string large(8 * 1024 * 1024 + 3, '\x5a');
    c.connection->sendText("{\"type\":\"EVENT\"}");
    c.connection->sendBinary(binary);
    c.connection->sendText(std::string("text with \0 inside", 18));
    c.connection->sendBinary(large);

    const std::vector<SessionProbe::Message> expected = {{false, "{\"type\":\"EVENT\"}"},
                                                         {true, binary},
                                                         {false, std::string("text with \0 inside", 18)},
                                                         {true, large}};
    for (const auto& want : expected) {
        auto got = c.probe.nextMessage(WAIT);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->binary, want.binary);
        EXPECT_EQ(got->payload, want.payload);
    }
    // Each exactly once: the next thing through is a fresh marker.
    c.connection->sendText("marker");
    auto marker = c.probe.nextMessage(WAIT);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->payload, "marker");
}

// A message over its limit is skipped piece by piece, never held: a binary one is reported as
// refused, a text one dropped, and the connection carries on with the next message.
TEST_P(LinkLlServices, SkipsMessagesOverTheirLimitAndCarriesOn) {
    std::atomic<int> refused{0};
    Connected c(GetParam(), transport_test::quickLimits(), [&](AbstractLinkLlSession& session) {
        session.textMessageLimit = 1000;
        session.setRefusedBinaryHandler([&] { ++refused; });
    });
    ASSERT_EQ(c.status, Status::OK);
    c.session->setBinaryMessageLimit(100);
    c.connection->sendBinary(std::string(100, 'b'));
    c.connection->sendBinary(std::string(300 * 1024, 'x'));
    c.connection->sendText(std::string(1001, 't'));
    c.connection->sendText(std::string(1000, 'k'));

    auto atLimit = c.probe.nextMessage(WAIT);
    ASSERT_TRUE(atLimit);
    EXPECT_TRUE(atLimit->binary);
    EXPECT_EQ(atLimit->payload, std::string(100, 'b'));
    auto next = c.probe.nextMessage(WAIT);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->binary);
    EXPECT_EQ(next->payload, std::string(1000, 'k'));
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::CONNECTED);
}

// A message in many frames arrives whole, whatever the sizes of its frames and reads; one whose
// frames add up to more than its limit is refused once a frame shows it, and the connection
// carries on with the next message.
TEST_P(LinkLlServices, JoinsFragmentedMessagesAndRefusesOnesThatGrowPastTheLimit) {
    std::atomic<int> refused{0};
    Connected c(GetParam(), transport_test::quickLimits(), [&](AbstractLinkLlSession& session) {
        session.textMessageLimit = 100000;
        session.setRefusedBinaryHandler([&] { ++refused; });
    });
    ASSERT_EQ(c.status, Status::OK);
    c.session->setBinaryMessageLimit(200000);
    std::string binary;
    while (binary.size() < 150000) binary += allByteValues();
    const std::string text(90000, 'j');
    c.connection->sendFragmented(binary, true, 7001);
    c.connection->sendFragmented(std::string(250000, 'o'), true, 60000);
    c.connection->sendFragmented(text, false, 999);
    c.connection->sendFragmented(std::string(100001, 't'), false, 30000);
    c.connection->sendText("marker");

    const std::vector<SessionProbe::Message> expected = {{true, binary}, {false, text}, {false, "marker"}};
    for (const auto& want : expected) {
        auto got = c.probe.nextMessage(WAIT);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->binary, want.binary);
        EXPECT_EQ(got->payload, want.payload);
    }
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::CONNECTED);
}

// A skipped text message passes its handler of refusals once, piece by piece, whole and in order,
// whatever its frames; the next message is read as usual.
TEST_P(LinkLlServices, ShowsASkippedTextMessageToItsRefusalHandlerPieceByPiece) {
    struct Shown {
        std::mutex mutex;
        std::string text;
        int pieces = 0;
        int ends = 0;
    };
    auto shown = std::make_shared<Shown>();
    Connected c(GetParam(), transport_test::quickLimits(), [shown](AbstractLinkLlSession& session) {
        session.textMessageLimit = 1000;
        session.setRefusedTextHandler([shown](std::string_view piece, bool last) {
            std::lock_guard lock(shown->mutex);
            shown->text.append(piece);
            ++shown->pieces;
            if (last) ++shown->ends;
        });
    });
    ASSERT_EQ(c.status, Status::OK);
    std::string longText;
    while (longText.size() < 300 * 1024) longText += "0123456789abcdef";
    c.connection->sendText(longText);
    c.connection->sendFragmented(longText, false, 777);
    c.connection->sendText(std::string(1000, 'k'));

    auto next = c.probe.nextMessage(WAIT);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->payload, std::string(1000, 'k'));
    std::lock_guard lock(shown->mutex);
    EXPECT_EQ(shown->text, longText + longText);
    EXPECT_GT(shown->pieces, 4);
    EXPECT_EQ(shown->ends, 2);
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::CONNECTED);
}

// The stand-in checks what it reads as a WebSocket peer must: a text message that is not UTF-8
// ends the connection (with 1007; over TLS the stand-in learns only of the teardown that follows),
// and the client hears of its end.
TEST_P(LinkLlServices, TheWorkstationEndsTheConnectionAtATextThatIsNotUtf8) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    ASSERT_TRUE(c.session->send("{\"name\":\"Messung_\xe4.dat\"}"));
    const auto ended = c.connection->nextEvent(WAIT);
    ASSERT_TRUE(ended);
    if (GetParam()) {
        EXPECT_TRUE(ended->kind == PeerEventKind::REFUSED || ended->kind == PeerEventKind::LOST) << ended->payload;
    } else {
        EXPECT_EQ(ended->kind, PeerEventKind::REFUSED) << ended->payload;
        EXPECT_EQ(ended->closeCode, 1007);
    }
    EXPECT_EQ(c.connection->messagesReceived(), 0u);
    EXPECT_TRUE(c.probe.waitForStatus(ConnectionStatus::DISCONNECTED, WAIT));
}

TEST_P(LinkLlServices, KeepsOrderBothWays) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    constexpr int COUNT = 300;
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_TRUE(c.session->send("up " + std::to_string(i)));
        c.connection->sendText("down " + std::to_string(i));
    }
    for (int i = 0; i < COUNT; ++i) {
        auto up = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->payload, "up " + std::to_string(i));
        auto down = c.probe.nextMessage(WAIT);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->payload, "down " + std::to_string(i));
    }
}

TEST_P(LinkLlServices, DisconnectDrainsTheQueueThenClosesWith1000) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    constexpr int COUNT = 200;
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_TRUE(c.session->send("queued " + std::to_string(i)));
    }
    c.session->disconnect();
    EXPECT_EQ(c.probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
    for (int i = 0; i < COUNT; ++i) {
        auto event = c.connection->nextEvent(WAIT);
        ASSERT_TRUE(event);
        ASSERT_EQ(event->kind, PeerEventKind::TEXT);
        EXPECT_EQ(event->payload, "queued " + std::to_string(i));
    }
    auto closed = c.connection->nextEvent(WAIT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, PeerEventKind::CLOSED);
    EXPECT_EQ(closed->closeCode, 1000);
}

// The close begun on several sessions before any is waited for: each worker ends its connection by
// itself, the queue written first, within its grace also when the workstation stopped reading and
// never answers the close; the disconnect after it only joins, and the end is reported once.
TEST_P(LinkLlServices, BegunDisconnectEndsTheConnectionWithoutAnyoneWaiting) {
    Connected answering(GetParam());
    Connected stopped(GetParam());
    ASSERT_EQ(answering.status, Status::OK);
    ASSERT_EQ(stopped.status, Status::OK);
    ASSERT_NO_FATAL_FAILURE(stopped.workstationStopsReading());
    ASSERT_TRUE(answering.session->send("queued"));

    for (Connected* c : {&answering, &stopped}) {
        c->session->beginDisconnect();
        c->session->beginDisconnect();  // the grace runs once
    }
    for (Connected* c : {&answering, &stopped}) {
        EXPECT_TRUE(c->probe.waitForStatus(ConnectionStatus::DISCONNECTED, WAIT));
        EXPECT_FALSE(c->session->send("too late"));
    }
    auto queued = answering.connection->nextEvent(WAIT);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->payload, "queued");
    auto closed = answering.connection->nextEvent(WAIT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, PeerEventKind::CLOSED);
    EXPECT_EQ(closed->closeCode, 1000);
    // Reading again, the workstation finds the connection cut.
    stopped.connection->resumeReading();
    EXPECT_TRUE(stopped.connection->waitUntilEnded(WAIT));
    for (Connected* c : {&answering, &stopped}) {
        c->session->disconnect();
        EXPECT_EQ(c->probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
    }
    // Nothing left to end: harmless.
    answering.session->beginDisconnect();
}

// The peer takes one message, answers it and then stops reading; then the writer is given a message
// far larger than the socket buffers, which it holds until the peer reads again.
void stallTheWriter(Connected& c) {
    c.peer->setMessageHandler([](PeerConnection& connection, const PeerEvent& event) {
        if (event.payload == "sync") {
            connection.sendText("ack");
            connection.stopReading();
        }
    });
    ASSERT_TRUE(c.session->send("sync"));
    auto ack = c.probe.nextMessage(WAIT);
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->payload, "ack");
    ASSERT_TRUE(c.session->send(std::string(STALLING_MESSAGE_SIZE, 'x')));
    // Bytes reaching the socket mean the writer has taken the message: it waits no more.
    ASSERT_TRUE(c.connection->waitForUnreadBytes(WAIT));
}

TEST_P(LinkLlServices, RefusesThe1025thWaitingMessageAndRecoversWhenDrained) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    ASSERT_NO_FATAL_FAILURE(stallTheWriter(c));
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(c.session->send("waiting " + std::to_string(i))) << i;
    }
    EXPECT_FALSE(c.session->send("one too many"));

    c.connection->resumeReading();
    ASSERT_TRUE(c.connection->waitForMessages(1 + 1 + 1024, WAIT * 3));
    EXPECT_TRUE(c.session->send("room again"));
    auto last = c.connection->waitFor(PeerEventKind::TEXT, WAIT * 3);
    while (last && last->payload != "room again") {
        last = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
    }
    EXPECT_TRUE(last);
}

// A thousand large requests behind a workstation that reads nothing must not all be held: the
// queue refuses once what it holds would pass its byte bound, and takes messages again once the
// workstation has read what was written.
TEST_P(LinkLlServices, RefusesWhatWouldPassTheByteBoundAndRecoversWhenDrained) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    ASSERT_NO_FATAL_FAILURE(stallTheWriter(c));

    const std::string piece(4 * 1024 * 1024, 'y');
    const std::size_t room =
        SendQueueBudget::DEFAULT_LIMIT - SendQueueBudget::costOf(std::string(STALLING_MESSAGE_SIZE, 'x'));
    const std::size_t fitting = room / SendQueueBudget::costOf(piece);
    std::size_t taken = 0;
    while (taken < 32 && c.session->send(piece)) {
        ++taken;
    }
    EXPECT_EQ(taken, fitting);
    EXPECT_TRUE(c.session->send("a short one still fits"));

    c.connection->resumeReading();
    ASSERT_TRUE(c.connection->waitForMessages(1 + 1 + taken + 1, WAIT * 3));
    // At most the last write's end may still be on its way, and it leaves room for another piece.
    EXPECT_TRUE(c.session->send(piece));
    EXPECT_TRUE(c.connection->waitForMessages(1 + 1 + taken + 1 + 1, WAIT * 3));
}

// What a withdrawal takes back: every waiting text of its keys, with its place and its bytes in
// the queue; never the text being written, nor texts of other keys or of none.
TEST_P(LinkLlServices, WithdrawTakesBackOnlyTheWaitingTextsOfItsKeys) {
    using Outcome = AbstractLinkLlSession::SendOutcome;
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    c.peer->setMessageHandler([](PeerConnection& connection, const PeerEvent& event) {
        if (event.payload == "sync") {
            connection.sendText("ack");
            connection.stopReading();
        }
    });
    ASSERT_TRUE(c.session->send("sync"));
    ASSERT_TRUE(c.probe.nextMessage(WAIT));
    const std::string stalling(STALLING_MESSAGE_SIZE, 'x');
    ASSERT_EQ(c.session->sendWithKey(stalling, "cancelled"), Outcome::QUEUED);
    // Its first bytes have reached the workstation: it is being written.
    ASSERT_TRUE(c.connection->waitForUnreadBytes(WAIT));

    // Texts of the key to withdraw, among others, up to both bounds of the queue.
    const std::string large(20 * 1024 * 1024, 'y');
    ASSERT_EQ(c.session->sendWithKey(large, "cancelled"), Outcome::QUEUED);
    EXPECT_EQ(c.session->sendWithKey(large, "kept"), Outcome::TOO_MANY_BYTES);
    std::vector<std::string> kept;
    for (int i = 0; i < 1023; ++i) {
        const bool keep = i % 100 == 0;
        const std::string text = (keep ? "kept " : "cancelled ") + std::to_string(i);
        if (keep) {
            kept.push_back(text);
            ASSERT_TRUE(i % 200 == 0 ? c.session->send(text) : c.session->sendWithKey(text, "kept") == Outcome::QUEUED)
                << i;
        } else {
            ASSERT_EQ(c.session->sendWithKey(text, i % 2 == 0 ? "cancelled" : "also cancelled"), Outcome::QUEUED);
        }
    }
    EXPECT_EQ(c.session->sendWithKey("one too many", "kept"), Outcome::TOO_MANY_WAITING);

    EXPECT_EQ(c.session->withdraw({"cancelled", "also cancelled", "unknown"}), 1024 - kept.size());
    EXPECT_EQ(c.session->withdraw({"cancelled"}), 0u);
    // Their places and their bytes are free again, while the writer is still held.
    kept.push_back(large);
    ASSERT_EQ(c.session->sendWithKey(large, "kept"), Outcome::QUEUED);
    const std::size_t room = 1024 - kept.size();
    for (std::size_t i = 0; i < room; ++i) {
        ASSERT_EQ(c.session->sendWithKey("again " + std::to_string(i), "kept"), Outcome::QUEUED) << i;
        kept.push_back("again " + std::to_string(i));
    }

    c.connection->resumeReading();
    auto sync = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->payload, "sync");
    auto written = c.connection->waitFor(PeerEventKind::TEXT, WAIT * 3);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->payload.size(), stalling.size());
    for (const std::string& expected : kept) {
        auto next = c.connection->waitFor(PeerEventKind::TEXT, WAIT * 3);
        ASSERT_TRUE(next);
        ASSERT_EQ(next->payload.size(), expected.size());
        ASSERT_EQ(next->payload, expected);
    }
    ASSERT_TRUE(c.session->send("last"));
    auto last = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->payload, "last");
}

// A disconnect drops the keyed texts still waiting, whose calls it ends unanswered, and still
// writes the others (a stop command) once the text being written is out.
TEST_P(LinkLlServices, DisconnectDropsTheWaitingKeyedTextsAndWritesTheOthers) {
    using Outcome = AbstractLinkLlSession::SendOutcome;
    LinkLlTimeLimits limits = transport_test::quickLimits();
    // Room to write the stalled message once the workstation reads again.
    limits.closeGrace = 30s;
    Connected c(GetParam(), limits);
    ASSERT_EQ(c.status, Status::OK);
    ASSERT_NO_FATAL_FAILURE(stallTheWriter(c));
    ASSERT_TRUE(c.connection->waitForUnreadBytes(WAIT));
    ASSERT_EQ(c.session->sendWithKey("keyed", "call"), Outcome::QUEUED);
    ASSERT_TRUE(c.session->send("unkeyed"));

    std::thread closing([&] { c.session->disconnect(); });
    // Too large to be taken while the queue is open, so it probes without being queued: refused as
    // closed once the disconnect has closed the queue.
    const std::string probe(SendQueueBudget::DEFAULT_LIMIT, 'p');
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    Outcome outcome = Outcome::QUEUED;
    while ((outcome = c.session->sendWithKey(probe, "probe")) != Outcome::CLOSED &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(outcome, Outcome::CLOSED);
    c.connection->resumeReading();
    closing.join();

    auto sync = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->payload, "sync");
    auto stalled = c.connection->waitFor(PeerEventKind::TEXT, WAIT * 3);
    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalled->payload.size(), STALLING_MESSAGE_SIZE);
    auto next = c.connection->nextEvent(WAIT);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->payload, "unkeyed");
    auto closed = c.connection->nextEvent(WAIT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, PeerEventKind::CLOSED);
    EXPECT_EQ(closed->closeCode, 1000);
}

// Without a connection there is nothing to withdraw, and a refusal says why.
TEST_P(LinkLlServices, WithoutAConnectionSendsAreRefusedAsClosedAndNothingIsWithdrawn) {
    Connected c(GetParam());
    ASSERT_EQ(c.status, Status::OK);
    c.session->disconnect();
    EXPECT_EQ(c.session->sendWithKey("late", "key"), AbstractLinkLlSession::SendOutcome::CLOSED);
    EXPECT_EQ(c.session->withdraw({"key"}), 0u);
}

TEST_P(LinkLlServices, MessageSentDuringTheConnectIsWrittenAfterTheUpgrade) {
    Connected c(GetParam(), transport_test::quickLimits(), [](AbstractLinkLlSession& session) {
        // No connection yet: nothing to queue into.
        EXPECT_FALSE(session.send("too early"));
    });
    ASSERT_EQ(c.status, Status::OK);
    EXPECT_TRUE(c.session->send("after"));
    auto first = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, "after");
}

TEST_P(LinkLlServices, MessageQueuedWhileConnectingArrivesFirst) {
    LoopbackWorkstation::Options options;
    static const TestCertificate ca = CertificateFactory::makeCa();
    static const TestCertificate server = CertificateFactory::makeServer(ca);
    std::unique_ptr<AbstractLinkLlSession> session;
    if (GetParam()) {
        options.tls = CertificateFactory::identity(server);
        session = std::make_unique<TlsLinkLlSession>("localhost", "0", Flags::USE_SSL, "", "");
        TlsConfiguration configuration;
        configuration.trusted_ca_certificates = {ca.certificatePem()};
        session->getSsl()->setTlsConfiguration(configuration);
    } else {
        session = std::make_unique<PlainLinkLlSession>("127.0.0.1", "0", 0, "", "");
    }
    LoopbackWorkstation peer(options);
    session->port = peer.port();
    auto attempt = session->asyncConnect();
    EXPECT_TRUE(session->send("queued while connecting"));
    ASSERT_EQ(attempt.get(), Status::OK);
    auto connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);
    auto first = connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, "queued while connecting");
    session->disconnect();
}

// A workstation that has stopped reading never answers the close: the connection ends when the
// grace runs out, and disconnect returns then, not half a grace later.
TEST_P(LinkLlServices, DisconnectThatTheWorkstationNeverAnswersEndsWithTheGrace) {
    LinkLlTimeLimits limits = transport_test::quickLimits();
    limits.closeGrace = 2s;
    Connected c(GetParam(), limits);
    ASSERT_EQ(c.status, Status::OK);
    ASSERT_NO_FATAL_FAILURE(c.workstationStopsReading());

    const auto begun = std::chrono::steady_clock::now();
    c.session->disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, limits.closeGrace + limits.closeGrace / 4);
    EXPECT_EQ(c.probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
}

// The workstation answers and closes at once, in one write, while the client begins its own close:
// the answer is delivered and the two closes meet without waiting for the grace, however long it
// is, and nothing of the connection stays behind.
TEST_P(LinkLlServices, CloseThatMeetsTheWorkstationsCloseEndsWithoutWaitingForTheGrace) {
    LinkLlTimeLimits limits = transport_test::quickLimits();
    limits.closeGrace = 2 * WAIT;
    std::promise<void> holding;
    std::promise<void> release;
    std::future<void> released = release.get_future();
    std::promise<std::string> answered;
    Connected c(GetParam(), limits, [&](AbstractLinkLlSession& session) {
        session.setReceiveHandler([&](std::string&& text) {
            if (text != "hold") {
                answered.set_value(std::move(text));
                return;
            }
            // The worker waits here while the answer and the close reach its socket together and
            // the client's close is asked for: all three are then before it at once.
            holding.set_value();
            (void)released.wait_for(WAIT);
        });
    });
    ASSERT_EQ(c.status, Status::OK);
    c.connection->sendText("hold");
    ASSERT_EQ(holding.get_future().wait_for(WAIT), std::future_status::ready);
    ASSERT_TRUE(c.connection->sendTextAndCloseTogether("answer", 1000, WAIT));
    c.session->beginDisconnect();
    release.set_value();

    std::future<void> closed = std::async(std::launch::async, [&] { c.session->disconnect(); });
    ASSERT_EQ(closed.wait_for(WAIT), std::future_status::ready) << "the close waited for its grace";
    std::future<std::string> answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(answer.get(), "answer");
    auto end = c.connection->waitFor(PeerEventKind::CLOSED, WAIT);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->closeCode, 1000);
    EXPECT_EQ(c.probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
    EXPECT_TRUE(transport_test::nothingLeaked());
}

INSTANTIATE_TEST_SUITE_P(Streams, LinkLlServices, testing::Bool(), streamName);

enum class PeerGoesAway { CLOSES, DROPS };

class LinkLlPeerGoesAway : public testing::TestWithParam<PeerGoesAway> {};

TEST_P(LinkLlPeerGoesAway, ReportsDisconnectedExactlyOnce) {
    // A heartbeat tick far beyond the wait: the loss must be reported when the read fails, not
    // at the next tick.
    Connected c(false, transport_test::quickLimits(std::chrono::hours(1)));
    ASSERT_EQ(c.status, Status::OK);
    if (GetParam() == PeerGoesAway::CLOSES) {
        c.connection->close(1001);
    } else {
        c.connection->drop();
    }
    ASSERT_TRUE(c.probe.waitForStatus(ConnectionStatus::DISCONNECTED, WAIT));
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::DISCONNECTED);
    // The channel is closed before disconnect releases it.
    EXPECT_FALSE(c.session->send("too late"));
    c.session->disconnect();
    EXPECT_EQ(c.probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
    EXPECT_FALSE(c.session->send("after disconnect"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LinkLlPeerGoesAway, testing::Values(PeerGoesAway::CLOSES, PeerGoesAway::DROPS),
                         [](const auto& row) { return row.param == PeerGoesAway::CLOSES ? "Closes" : "Drops"; });

TEST(LinkLlHeartbeat, PingsAnIdleConnectionWithVping) {
    Connected c(false, transport_test::quickLimits(20ms));
    ASSERT_EQ(c.status, Status::OK);
    for (int i = 0; i < 2; ++i) {
        auto ping = c.connection->waitFor(PeerEventKind::PING, WAIT);
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->payload, "vping");
    }
    // Pings and their pongs are not traffic for the session's handlers.
    EXPECT_FALSE(c.probe.nextMessage(0ms));
}

enum class Traffic { SENT, RECEIVED };

class LinkLlHeartbeatTraffic : public testing::TestWithParam<Traffic> {};

// With a tick of 100 ms a ping would need 600 ms without traffic; round trips keep the
// connection far busier than that.
TEST_P(LinkLlHeartbeatTraffic, KeepsQuietWhileMessagesFlow) {
    Connected c(false, transport_test::quickLimits(100ms));
    ASSERT_EQ(c.status, Status::OK);
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = "busy " + std::to_string(round++);
        if (GetParam() == Traffic::SENT) {
            ASSERT_TRUE(c.session->send(text));
            auto event = c.connection->nextEvent(WAIT);
            ASSERT_TRUE(event);
            ASSERT_EQ(event->kind, PeerEventKind::TEXT) << "a ping went out during traffic";
            ASSERT_EQ(event->payload, text);
        } else {
            c.connection->sendText(text);
            auto message = c.probe.nextMessage(WAIT);
            ASSERT_TRUE(message);
            ASSERT_EQ(message->payload, text);
        }
    }
    EXPECT_FALSE(c.connection->nextEvent(0ms)) << "a ping went out during traffic";
}

INSTANTIATE_TEST_SUITE_P(Directions, LinkLlHeartbeatTraffic, testing::Values(Traffic::SENT, Traffic::RECEIVED),
                         [](const auto& row) { return row.param == Traffic::SENT ? "Sent" : "Received"; });

// Limits that let a silent workstation be given up within seconds: a ping after 300 ms without
// traffic, and the connection lost after 1.5 s in which nothing arrived.
LinkLlTimeLimits silenceLimits() {
    LinkLlTimeLimits limits = transport_test::quickLimits(50ms);
    limits.silenceLimit = 1500ms;
    return limits;
}

enum class FallsSilent { STOPS_READING, STOPS_READING_BEHIND_A_STALLED_WRITE, SWALLOWS_EVERYTHING };

struct SilenceCase {
    const char* name;
    FallsSilent how;
    bool tls;
};

class LinkLlSilentPeer : public testing::TestWithParam<SilenceCase> {};

// A workstation that stops answering without closing: its process stopped (the kernel still takes
// what is sent, pings included, and nothing comes back), or a machine that swallows everything.
// The connection is given up as a reset is, once nothing at all has arrived for the silence limit,
// also while a write that it does not take holds the ping back.
TEST_P(LinkLlSilentPeer, IsGivenUpOnceNothingArrivedForTheSilenceLimit) {
    const SilenceCase& row = GetParam();
    Connected c(row.tls, silenceLimits());
    ASSERT_EQ(c.status, Status::OK);
    const auto before = std::chrono::steady_clock::now();
    if (row.how == FallsSilent::STOPS_READING_BEHIND_A_STALLED_WRITE) {
        ASSERT_NO_FATAL_FAILURE(stallTheWriter(c));
    } else {
        const bool swallows = row.how == FallsSilent::SWALLOWS_EVERYTHING;
        c.peer->setMessageHandler([swallows](PeerConnection& connection, const PeerEvent& event) {
            if (event.payload != "sync") return;
            connection.sendText("ack");
            if (swallows) {
                connection.goSilent();
            } else {
                connection.stopReading();
            }
        });
        ASSERT_TRUE(c.session->send("sync"));
        auto ack = c.probe.nextMessage(WAIT);
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->payload, "ack");
    }
    testing::internal::CaptureStderr();
    const bool lost = c.probe.waitForStatus(ConnectionStatus::DISCONNECTED, silenceLimits().silenceLimit + WAIT);
    const auto silentFor = std::chrono::steady_clock::now() - before;
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lost);
    // Not before the limit: the ack arrived after `before`.
    EXPECT_GE(silentFor, silenceLimits().silenceLimit);
    EXPECT_NE(diagnostics.find("nothing arrived from the workstation for 1500 ms"), std::string::npos) << diagnostics;
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::DISCONNECTED);
    EXPECT_FALSE(c.session->send("too late"));
    c.session->disconnect();
    EXPECT_EQ(c.probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
}

INSTANTIATE_TEST_SUITE_P(Ways, LinkLlSilentPeer,
                         testing::Values(SilenceCase{"StopsReading", FallsSilent::STOPS_READING, false},
                                         SilenceCase{"StopsReadingBehindAStalledWrite",
                                                     FallsSilent::STOPS_READING_BEHIND_A_STALLED_WRITE, false},
                                         SilenceCase{"SwallowsEverything", FallsSilent::SWALLOWS_EVERYTHING, false},
                                         SilenceCase{"SwallowsEverythingTls", FallsSilent::SWALLOWS_EVERYTHING, true}),
                         [](const auto& row) { return std::string(row.param.name); });

enum class Quiet { IDLE, CLIENT_ONLY_SENDS };

class LinkLlPingsAnswered : public testing::TestWithParam<Quiet> {};

// A workstation busy with a long job sends nothing but the answers to pings. Left alone, the
// connection is pinged when idle; while the client only sends (messages that get no reply keep it
// from counting as idle), it is pinged because nothing arrives. Either way the connection stays
// for twice the silence limit and longer.
TEST_P(LinkLlPingsAnswered, KeepsAConnectionOnWhichNothingElseArrives) {
    Connected c(false, silenceLimits());
    ASSERT_EQ(c.status, Status::OK);
    const auto until = std::chrono::steady_clock::now() + 2 * silenceLimits().silenceLimit;
    if (GetParam() == Quiet::CLIENT_ONLY_SENDS) {
        int round = 0;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(c.session->send("no reply expected " + std::to_string(round++)));
            ASSERT_TRUE(c.connection->waitForMessages(static_cast<std::size_t>(round), WAIT));
            EXPECT_FALSE(c.probe.waitForStatus(ConnectionStatus::DISCONNECTED, 20ms));
        }
    } else {
        EXPECT_FALSE(c.probe.waitForStatus(ConnectionStatus::DISCONNECTED, 2 * silenceLimits().silenceLimit));
    }
    EXPECT_EQ(c.probe.count(ConnectionStatus::DISCONNECTED), 0);
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::CONNECTED);
    auto ping = c.connection->waitFor(PeerEventKind::PING, WAIT);
    EXPECT_TRUE(ping) << "the connection was never pinged";
    c.connection->sendText("still there");
    auto message = c.probe.nextMessage(WAIT);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, "still there");
}

INSTANTIATE_TEST_SUITE_P(Ways, LinkLlPingsAnswered, testing::Values(Quiet::IDLE, Quiet::CLIENT_ONLY_SENDS),
                         [](const auto& row) { return row.param == Quiet::IDLE ? "Idle" : "ClientOnlySends"; });

class LinkLlThrowingHandler : public testing::TestWithParam<bool> {};

TEST_P(LinkLlThrowingHandler, DropsTheMessageAndKeepsTheConnection) {
    const bool binary = GetParam();
    SessionProbe delivered;
    Connected c(false, transport_test::quickLimits(), [&](AbstractLinkLlSession& session) {
        auto handler = [&delivered, binary](std::string&& message) {
            if (message == "boom") {
                throw std::runtime_error("handler broke\non two lines");
            }
            delivered.push(SessionProbe::Message{binary, std::move(message)});
        };
        if (binary) {
            session.setReceiveBinaryHandler(handler);
        } else {
            session.setReceiveHandler(handler);
        }
    });
    ASSERT_EQ(c.status, Status::OK);
    testing::internal::CaptureStderr();
    if (binary) {
        c.connection->sendBinary("boom");
        c.connection->sendBinary("after");
    } else {
        c.connection->sendText("boom");
        c.connection->sendText("after");
    }
    auto after = delivered.nextMessage(WAIT);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->payload, "after");
    EXPECT_EQ(diagnostics, "websocket: message handler failed, message dropped: handler broke on two lines\n");
    EXPECT_EQ(c.session->getConnectionStatus(), ConnectionStatus::CONNECTED);
    EXPECT_TRUE(c.session->send("still connected"));
    auto echo = c.connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->payload, "still connected");
    EXPECT_EQ(c.probe.count(ConnectionStatus::DISCONNECTED), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkLlThrowingHandler, testing::Bool(),
                         [](const auto& row) { return row.param ? "Binary" : "Text"; });

TEST(LinkLlWorkerThread, DisconnectFromTheStatusCallbackNeitherDeadlocksNorJoinsItself) {
    LoopbackWorkstation peer;
    PlainLinkLlSession session("127.0.0.1", peer.port(), 0, "", "");
    session.setTimeLimitsForTesting(transport_test::quickLimits());
    std::promise<std::vector<ConnectionStatus>> seen;
    std::vector<ConnectionStatus> statuses;
    session.setConnectionStatusCallback([&](ConnectionStatus status) {
        statuses.push_back(status);
        if (status == ConnectionStatus::CONNECTED) {
            session.disconnect();  // on the worker thread
        } else {
            seen.set_value(statuses);
        }
    });
    ASSERT_EQ(session.connect(), Status::OK);
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
    auto connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);
    auto closed = connection->waitFor(PeerEventKind::CLOSED, WAIT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->closeCode, 1000);
    session.disconnect();  // the owner's thread joins the finished worker
    EXPECT_EQ(session.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
}

TEST(LinkLlWorkerThread, SessionDestroyedFromItsOwnHandlerClosesWithoutCallingBack) {
    LoopbackWorkstation peer;
    auto* session = new PlainLinkLlSession("127.0.0.1", peer.port(), 0, "", "");
    session->setTimeLimitsForTesting(transport_test::quickLimits());
    std::atomic<int> callbacksAfterDestruction{0};
    std::atomic<bool> destroyed{false};
    session->setConnectionStatusCallback([&](ConnectionStatus) {
        if (destroyed) {
            ++callbacksAfterDestruction;
        }
    });
    session->setReceiveHandler([&, session](std::string&& message) {
        if (message == "go away") {
            session->send("last words");
            session->disconnect();
            delete session;  // on the worker thread, as a client that drops its session might
            destroyed = true;
        }
    });
    ASSERT_EQ(session->connect(), Status::OK);
    auto connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);
    connection->sendText("go away");
    auto words = connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->payload, "last words");
    auto closed = connection->waitFor(PeerEventKind::CLOSED, WAIT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->closeCode, 1000);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(callbacksAfterDestruction, 0);
}

}  // namespace
