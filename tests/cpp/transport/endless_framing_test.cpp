// A peer whose answer never ends inside a line of the chunked framing: a chunk extension, a
// trailer field or a chunk size of leading zeros. No limit of the HTTP parser covers these lines,
// so only a bound on what the reading side buffers ends the exchange before the peer does; with
// the document fetch's time limit at 0, nothing else would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <string>

#include "json_common/logging/error_object.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/http_stand_in.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "support/transport/resident_memory.hpp"
#include "transport/http_fetcher.hpp"
#include "transport/link_ll_session.hpp"
#include "transport/vorlan_link_connection_flags.hpp"
#include "transport/vorlan_link_service_status_enum.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t MiB = 1024 * 1024;
// What the peer would send if nobody stopped it; far more than a bounded reader holds.
constexpr std::uint64_t FLOOD_CAP = 96 * MiB;
// A bounded reader gives up after its bound plus what the system's socket buffers took in
// meanwhile; one that buffers without a maximum holds about twice what arrived.
constexpr std::uint64_t SENT_BOUND = 32 * MiB;
constexpr std::uint64_t GROWTH_BOUND = 32 * MiB;
// Generous: the exchange ends long before this unless it waits for the peer's whole flood.
constexpr auto WAIT = 60s;

struct FramingCase {
    const char* name;
    std::string framingStart;  // the chunked body up to the line that never ends
    char filler;               // the byte that line goes on with
};

std::string chunkedHead(const char* statusLine) {
    return std::string(statusLine) + "\r\nTransfer-Encoding: chunked\r\n\r\n";
}

// The peak resident memory since `restarted`, above what was resident then.
struct MemoryWatch {
    MemoryWatch() : restarted(ResidentMemory::restartPeak()), before(ResidentMemory::now().value_or(0)) {}

    std::optional<std::uint64_t> growth() const {
        const std::optional<std::uint64_t> peak = ResidentMemory::peak();
        if (!restarted || !peak) return std::nullopt;
        return *peak > before ? *peak - before : 0;
    }

    bool restarted;
    std::uint64_t before;
};

template <class Peer>
void expectBounded(const MemoryWatch& memory, const Peer& peer) {
    const std::optional<std::uint64_t> sent = peer.floodSent(WAIT);
    ASSERT_TRUE(sent.has_value()) << "the peer's flood did not end";
    EXPECT_LT(*sent, SENT_BOUND) << "the client read on while the peer sent";
    if (const std::optional<std::uint64_t> growth = memory.growth()) {
        EXPECT_LT(*growth, GROWTH_BOUND) << "peak resident memory grew by " << *growth << " bytes";
    }
}

class EndlessFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(EndlessFramingTest, DocumentFetchWithoutTimeLimitEndsWithReadErrorAndBoundedMemory) {
    const FramingCase& c = GetParam();
    // Declared before the peer, so a fetch still running at the end is released by the peer's
    // closing before this future waits for it.
    std::future<std::expected<std::string, ErrorObject>> fetch;
    HttpStandIn peer = HttpStandIn::flooding(chunkedHead("HTTP/1.1 200 OK") + c.framingStart,
                                             std::string(64 * 1024, c.filler), FLOOD_CAP);

    // Watched from here: what the peer and the session set up once is not the exchange's.
    MemoryWatch memory;
    fetch = std::async(std::launch::async,
                       [port = peer.port()] { return HttpFetcher::getJson("/id", "127.0.0.1", port, 0ms); });

    ASSERT_EQ(fetch.wait_for(WAIT), std::future_status::ready);
    const auto result = fetch.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET);
    EXPECT_EQ(result.error().getMessageFormatString(), "failed to read from socket: {0}");
    EXPECT_EQ(result.error().getMessageFormatted(),
              "failed to read from socket: a chunk line or trailer of the answer is longer than 16384 bytes");
    expectBounded(memory, peer);
}

TEST_P(EndlessFramingTest, UpgradeRefusalEndsAsFailedHandshakeWithBoundedMemory) {
    const FramingCase& c = GetParam();
    HttpStandIn peer = HttpStandIn::flooding(chunkedHead("HTTP/1.1 401 Unauthorized") + c.framingStart,
                                             std::string(64 * 1024, c.filler), FLOOD_CAP);
    // The upgrade keeps its own limit of 30 s; the peer sends all it has well within it.
    PlainLinkLlSession session("127.0.0.1", peer.port(), 0, "", "");

    MemoryWatch memory;
    std::future<VorlanLinkServiceStatusEnum> outcome = session.asyncConnect();

    ASSERT_EQ(outcome.wait_for(WAIT), std::future_status::ready);
    // The refusal was never read whole, so it is not taken for one.
    EXPECT_EQ(outcome.get(), VorlanLinkServiceStatusEnum::WEBSOCKET_HANDSHAKE_FAILED);
    // The failed attempt keeps its stream until disconnect, which closes it for the peer.
    session.disconnect();
    expectBounded(memory, peer);
}

TEST_P(EndlessFramingTest, UpgradeRefusalOverTlsEndsAsFailedHandshakeWithBoundedMemory) {
    const FramingCase& c = GetParam();
    static const TestCertificate certificate = CertificateFactory::makeSelfSignedServer();
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(certificate);
    LoopbackWorkstation peer(options);
    peer.floodAfterUpgradeRequest(chunkedHead("HTTP/1.1 401 Unauthorized") + c.framingStart,
                                  std::string(64 * 1024, c.filler), FLOOD_CAP);
    TlsLinkLlSession session("127.0.0.1", peer.port(),
                             VorlanLinkConnectionFlags::USE_SSL | VorlanLinkConnectionFlags::SKIP_SSL_CERT_VALIDATION,
                             "", "");

    MemoryWatch memory;
    std::future<VorlanLinkServiceStatusEnum> outcome = session.asyncConnect();

    ASSERT_EQ(outcome.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(outcome.get(), VorlanLinkServiceStatusEnum::WEBSOCKET_HANDSHAKE_FAILED);
    session.disconnect();
    expectBounded(memory, peer);
}

INSTANTIATE_TEST_SUITE_P(Lines, EndlessFramingTest,
                         testing::Values(FramingCase{"ChunkExtension", "1;x=", 'a'},
                                         FramingCase{"TrailerField", "1\r\nx\r\n0\r\nX-Trailer: ", 'a'},
                                         FramingCase{"LeadingZerosOfChunkSize", "", '0'}),
                         ByRowName{});

// The bound leaves the answers a workstation gives: a refusal with a chunked body of ordinary
// lines keeps its meaning.
struct RefusalCase {
    const char* name;
    const char* statusLine;
    VorlanLinkServiceStatusEnum expected;
};

class ChunkedRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(ChunkedRefusalTest, ChunkedRefusalIsReadWholeAndKeepsItsMeaning) {
    const RefusalCase& c = GetParam();
    HttpStandIn peer = HttpStandIn::answering(
        chunkedHead(c.statusLine) + "5;why=denied\r\nnope!\r\n0\r\nX-Note: " + std::string(2000, 'n') + "\r\n\r\n");
    PlainLinkLlSession session("127.0.0.1", peer.port(), 0, "", "");

    std::future<VorlanLinkServiceStatusEnum> outcome = session.asyncConnect();

    ASSERT_EQ(outcome.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(outcome.get(), c.expected);
    session.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Refusals, ChunkedRefusalTest,
                         testing::Values(RefusalCase{"Unauthorized401", "HTTP/1.1 401 Unauthorized",
                                                     VorlanLinkServiceStatusEnum::UNAUTHORIZED},
                                         RefusalCase{"Conflict409", "HTTP/1.1 409 Conflict",
                                                     VorlanLinkServiceStatusEnum::PROTOCOL_VERSION_MISMATCH}),
                         ByRowName{});

TEST(OrdinaryFramingTest, DocumentWithLongOrdinaryChunkLinesIsStillRead) {
    // Chunk extensions and trailers within the bound, and a body far longer than the read buffer.
    const std::string body(1024 * 1024, 'b');
    std::string answer = chunkedHead("HTTP/1.1 200 OK");
    answer += "80000;note=" + std::string(8000, 'e') + "\r\n" + body.substr(0, 0x80000) + "\r\n";
    answer += "80000\r\n" + body.substr(0x80000) + "\r\n";
    answer += "0\r\nX-Trailer: " + std::string(8000, 't') + "\r\n\r\n";
    HttpStandIn peer = HttpStandIn::answering(answer);

    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", peer.port(), 5000ms);

    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    EXPECT_EQ(*result, body);
}

}  // namespace
