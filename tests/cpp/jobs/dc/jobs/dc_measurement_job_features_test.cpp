// The live-data messages a DC job's handlers receive, driven through a client session's event
// registry: what the job registers for a run, and what each live-data event turns into.

#include "jobs/dc/jobs/dc_measurement_job_features.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/dc/jobs/dc_live_data_handler.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_link_ll_session.hpp"

namespace {

namespace json = boost::json;

// The tests below compare messages and handlers, not these values, which serve only to construct a
// job.
const CvParameters CV{0.0, 1.0, -1.0, 0.0, 0.1, 25.0, 2.5, true, 0.01, false, 0.01, -0.01, 0.0, 0.0};

// A copy of one message, taken during the call.
struct Received {
    // Header and rows are held by value because a message only refers to its rows: they can change
    // or go away once the handler has returned.
    std::int32_t type;
    LiveDataHeader header;
    std::vector<std::vector<double>> rows;
    friend bool operator==(const Received&, const Received&) = default;
};

// The parsed form of headerEvent(), so the two must be changed together. The parallel arrays there
// become one entry per column here: index 0 of dimensions, units and urns gives Time, s, urn:t.
const LiveDataHeader HEADER{"Cyclic Voltammetry", "CV", {{"Time", "s", "urn:t"}, {"Potential", "V", "urn:e"}}};
// Goes with rows that arrive before a header, and replaces a stored header when the new one is not
// an object.
const LiveDataHeader EMPTY_HEADER{};

// Puts the body into the envelope that the session expects. The body must be a JSON object, since
// as_object() throws for other kinds.
json::object eventMessage(std::string_view body) {
    json::object event = json::parse(body).as_object();
    return json::object{{"type", "EVENT"}, {"event", std::move(event)}};
}

json::object headerEvent() {
    return eventMessage(R"({"type": "LIVE_DATA_HEADER", "header": {"measurement_type": "Cyclic Voltammetry",
        "measurement_type_short": "CV", "columns": {"dimensions": ["Time", "Potential"], "units": ["s", "V"],
        "urns": ["urn:t", "urn:e"]}}})");
}

// The data is pasted in as raw JSON text, so "[[1, 2]]" is one row of two numbers and "[]" an
// event with no rows.
json::object rowsEvent(std::string_view data) {
    return eventMessage(std::string(R"({"type": "LIVE_DATA_ROWS", "data": )") + std::string(data) + "}");
}

json::object finishedEvent() {
    return eventMessage(R"({"type": "LIVE_DATA_FINISHED"})");
}

class DcLiveDataFeatures : public ::testing::Test {
protected:
    DcLiveDataFeatures() : peer(FakePeer::create()), session(new FakeLinkLlSessionFactory(peer)) {}

    // A handler that keeps a copy of every message.
    CvJob::LiveDataHandler recorder(std::vector<Received>& into) {
        // The list is captured by reference and must outlive the job; the fixture's own list does,
        // as the jobs are locals of the tests.
        return [&into](const DcLiveDataMessage& m) { into.push_back(Received{m.type, m.header, m.rows}); };
    }

    // What the job's own handler of the event throws; the session reports it and goes on.
    static std::error_code thrownBy(const CvJob& job, const json::object& message) {
        // Handlers take the inner event, not the envelope around it.
        const json::object& event = message.at("event").as_object();
        const auto& features = job.getFeatures();
        // Only the header type is told apart; other events go to the rows handler, so this helper
        // does not suit the finished event. The job must have registered its handlers before,
        // because they are null until then.
        const auto& handler =
            event.at("type") == "LIVE_DATA_HEADER" ? features.getHeaderHandler() : features.getRowsHandler();
        try {
            (*handler)(event);
        } catch (const boost::system::system_error& e) {
            return e.code();
        }
        // An empty code means that nothing was thrown, and the caller's comparison with an
        // expected error then fails.
        return {};
    }

    // Declared before the session because members are initialised in declaration order and the
    // session's factory is built from the peer.
    std::shared_ptr<FakePeer> peer;
    LinkJsonSession session;
    std::vector<Received> received;
};

TEST_F(DcLiveDataFeatures, AJobRunDeliversHeaderRowsAndEndInOrder) {
    CvJob job(CV, recorder(received), StopConditionList{});
    job.setEventHandlers(session);
    session.handleEvent(headerEvent());
    // Two rows in one event stay together in one message; the next event, although it belongs to
    // the same run, gives a message of its own.
    session.handleEvent(rowsEvent("[[0.0, 0.1, 1e-6], [0.04, 0.1, 1.2e-6]]"));
    session.handleEvent(rowsEvent("[[1, 2]]"));
    session.handleEvent(finishedEvent());
    job.removeEventHandlers(session);

    // The rows and finished events carry no header themselves. The job adds the one it stored from
    // the header event, so the same header is expected in all four messages.
    const std::vector<Received> expected{
        {DcLiveDataMessage::HEADER, HEADER, {}},
        {DcLiveDataMessage::ROWS, HEADER, {{0.0, 0.1, 1e-6}, {0.04, 0.1, 1.2e-6}}},
        {DcLiveDataMessage::ROWS, HEADER, {{1.0, 2.0}}},
        {DcLiveDataMessage::FINISHED, HEADER, {}},
    };
    EXPECT_EQ(received, expected);
    EXPECT_EQ(job.getFeatures().getLiveDataHeader(), HEADER) << "the header outlives the run";
}

TEST_F(DcLiveDataFeatures, RowsBeforeAnyHeaderComeWithTheEmptyHeader) {
    CvJob job(CV, recorder(received), StopConditionList{});
    job.setEventHandlers(session);
    // An event without rows is still delivered, as a message with an empty row list.
    session.handleEvent(rowsEvent("[]"));
    // Rows of unequal length pass through as they are, the empty one included.
    session.handleEvent(rowsEvent("[[1, 2], [3], []]"));
    job.removeEventHandlers(session);
    const std::vector<Received> expected{
        {DcLiveDataMessage::ROWS, EMPTY_HEADER, {}},
        {DcLiveDataMessage::ROWS, EMPTY_HEADER, {{1.0, 2.0}, {3.0}, {}}},
    };
    EXPECT_EQ(received, expected);
}

TEST_F(DcLiveDataFeatures, AHeaderThatIsNotAnObjectIsStoredAndDeliveredEmpty) {
    CvJob job(CV, recorder(received), StopConditionList{});
    job.setEventHandlers(session);
    // A good header comes first, so the test can tell that the bad one replaces it instead of
    // being skipped.
    session.handleEvent(headerEvent());
    session.handleEvent(eventMessage(R"({"type": "LIVE_DATA_HEADER", "header": [1, 2]})"));
    job.removeEventHandlers(session);
    ASSERT_EQ(received.size(), 2u);
    // A header of the wrong kind is accepted as empty, whereas an event with no "header" key at
    // all throws, as the refused cases below show.
    EXPECT_EQ(received[1], (Received{DcLiveDataMessage::HEADER, EMPTY_HEADER, {}}));
    EXPECT_EQ(job.getFeatures().getLiveDataHeader(), EMPTY_HEADER);
}

struct BadEvent {
    const char* name;
    // The body for eventMessage(), so it must be valid JSON; what is wrong with it lies in its
    // content.
    const char* event;
    json::error expected;
};

// WithParamInterface adds the parameter without a second testing::Test base, which TestWithParam
// would bring in next to the fixture's.
class DcLiveDataBadEvent : public DcLiveDataFeatures, public ::testing::WithParamInterface<BadEvent> {};

TEST_P(DcLiveDataBadEvent, ThrowsBeforeAnyHandlerRunsAndKeepsTheHeader) {
    CvJob job(CV, recorder(received), StopConditionList{});
    job.setEventHandlers(session);
    session.handleEvent(headerEvent());
    // Drops the good header's message, so whatever is in the list at the end came from the bad
    // event.
    received.clear();
    // Called directly, because the session keeps the exception to itself and the code could not be
    // seen from there.
    EXPECT_EQ(thrownBy(job, eventMessage(GetParam().event)), std::error_code(GetParam().expected));
    // Through the session the failure stays the handler's own.
    EXPECT_NO_THROW(session.handleEvent(eventMessage(GetParam().event)));
    job.removeEventHandlers(session);
    // Covers both the direct call and the one through the session. A partly good event delivers
    // nothing either: for [[1], 2] the valid first row must not go out before the second is
    // refused.
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(job.getFeatures().getLiveDataHeader(), HEADER);
}

// A missing key gives out_of_range, while a value of the wrong kind gives the error of the
// conversion that failed, at whichever depth: data, row or single number.
INSTANTIATE_TEST_SUITE_P(
    Refused, DcLiveDataBadEvent,
    ::testing::Values(
        BadEvent{"HeaderWithoutHeader", R"({"type": "LIVE_DATA_HEADER"})", json::error::out_of_range},
        BadEvent{"RowsWithoutData", R"({"type": "LIVE_DATA_ROWS"})", json::error::out_of_range},
        BadEvent{"DataNotAnArray", R"({"type": "LIVE_DATA_ROWS", "data": 5})", json::error::not_array},
        BadEvent{"RowNotAnArray", R"({"type": "LIVE_DATA_ROWS", "data": [[1], 2]})", json::error::not_array},
        BadEvent{"ValueNotANumber", R"({"type": "LIVE_DATA_ROWS", "data": [[1, "x"]]})", json::error::not_number}),
    ByRowName{});

TEST_F(DcLiveDataFeatures, EveryHeaderAndFinishedMessageHasARowListOfItsOwn) {
    // A handler may write through the message; what it leaves must not reach later messages.
    std::vector<std::size_t> sizes;
    CvJob job(
        CV,
        [&sizes](const DcLiveDataMessage& m) {
            sizes.push_back(m.rows.size());
            // Possible although the message is const, because rows refers to a list outside it.
            m.rows.push_back({42.0});
        },
        StopConditionList{});
    // A second job on the same session shows whether a list is shared between jobs, not only
    // between the messages of one job.
    CvJob other(
        CV, [&sizes](const DcLiveDataMessage& m) { sizes.push_back(m.rows.size()); }, StopConditionList{});
    job.setEventHandlers(session);
    other.setEventHandlers(session);
    session.handleEvent(headerEvent());
    session.handleEvent(finishedEvent());
    session.handleEvent(finishedEvent());
    job.removeEventHandlers(session);
    other.removeEventHandlers(session);
    // Three events for two jobs give six sizes. A list used twice would report at least 1 after
    // the first handler had added its row.
    EXPECT_EQ(sizes, (std::vector<std::size_t>(6, 0u)));
}

TEST_F(DcLiveDataFeatures, HandlersRunInTheOrderAddedAndAThrowHidesNothingFromTheRest) {
    std::vector<int> calls;
    CvJob job(CV);
    job.addLivedataEventHandler([&calls](const DcLiveDataMessage& m) {
        calls.push_back(1);
        // Throws on the end only, so the header event shows the normal order first.
        if (m.type == DcLiveDataMessage::FINISHED) throw std::runtime_error("first handler");
    });
    job.addLivedataEventHandler([&calls](const DcLiveDataMessage&) { calls.push_back(2); });
    job.setEventHandlers(session);
    session.handleEvent(headerEvent());
    EXPECT_NO_THROW(session.handleEvent(finishedEvent()));
    job.removeEventHandlers(session);
    // The first pair is from the header event, the second from the finished one, where handler 2
    // runs although handler 1 has thrown.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(DcLiveDataFeatures, AnEmptyHandlerFailsAloneAtItsTurn) {
    std::vector<int> calls;
    CvJob job(CV);
    job.addLivedataEventHandler([&calls](const DcLiveDataMessage&) { calls.push_back(1); });
    // An empty handler is stored without complaint and fails only when its turn comes, so the
    // handler added after it must still be called.
    job.addLivedataEventHandler(CvJob::LiveDataHandler{});
    job.addLivedataEventHandler([&calls](const DcLiveDataMessage&) { calls.push_back(3); });
    job.setEventHandlers(session);
    EXPECT_NO_THROW(session.handleEvent(finishedEvent()));
    job.removeEventHandlers(session);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(DcLiveDataFeatures, RemovingBeforeAnyRunUnregistersNothing) {
    CvJob registered(CV, recorder(received), StopConditionList{});
    CvJob idle(CV);
    registered.setEventHandlers(session);
    // This job has made no handlers yet, so there is nothing to remove, and the other job's
    // registration on the same session must survive.
    idle.removeEventHandlers(session);
    EXPECT_EQ(idle.getFeatures().getHeaderHandler(), nullptr);
    session.handleEvent(finishedEvent());
    registered.removeEventHandlers(session);
    // The finished event still reached the job that is registered.
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(DcLiveDataFeatures, EachRunRegistersNewHandlersAndTheLastRunsHeaderCarriesOver) {
    CvJob job(CV, recorder(received), StopConditionList{});
    job.setEventHandlers(session);
    const auto firstRun = job.getFeatures().getRowsHandler();
    session.handleEvent(headerEvent());
    job.removeEventHandlers(session);
    // The job is off the session here, so this row must vanish; the single message counted next is
    // the header.
    session.handleEvent(rowsEvent("[[5]]"));
    EXPECT_EQ(received.size(), 1u) << "no delivery between runs";

    job.setEventHandlers(session);
    EXPECT_NE(job.getFeatures().getRowsHandler(), firstRun);
    // No header event comes in the second run, so the row is delivered with the header kept from
    // the first.
    session.handleEvent(rowsEvent("[[6]]"));
    job.removeEventHandlers(session);
    // One header and one row message. With the first run's handler still registered, the row would
    // arrive twice and make it three.
    ASSERT_EQ(received.size(), 2u) << "delivered once: the first run's handler is gone";
    EXPECT_EQ(received[1], (Received{DcLiveDataMessage::ROWS, HEADER, {{6.0}}}));
}

TEST_F(DcLiveDataFeatures, ACopySharesTheSessionHandlersUntilItsOwnRun) {
    CvJob job(CV, recorder(received), StopConditionList{});
    job.setEventHandlers(session);
    session.handleEvent(headerEvent());
    // Copied in the middle of a run, so the copy takes over the registered handlers and the stored
    // header along with the settings.
    CvJob copy(job);
    EXPECT_EQ(copy.getFeatures().getHeaderHandler(), job.getFeatures().getHeaderHandler());
    EXPECT_EQ(copy.getFeatures().getLiveDataHeader(), HEADER);
    job.removeEventHandlers(session);

    copy.setEventHandlers(session);
    // Its own run gives the copy new handlers, while the original keeps pointing to those of its
    // finished run.
    EXPECT_NE(copy.getFeatures().getHeaderHandler(), job.getFeatures().getHeaderHandler());
    session.handleEvent(finishedEvent());
    copy.removeEventHandlers(session);
    // One header from the original's run and one end from the copy's; both jobs record into the
    // same list.
    EXPECT_EQ(received.size(), 2u);
}

// The consumer base of the datasets library, hooked to a job the way a program does it.
class Collector : public DcLiveDataHandler {
public:
    void processHeader(LiveDataHeader& header) override { headers.push_back(header.measurement_type_short); }
    void processDataRow(std::vector<double>& row) override { rows.push_back(row); }
    void processEnd() override { ++ends; }

    std::vector<std::string> headers;
    std::vector<std::vector<double>> rows;
    int ends = 0;
};

TEST_F(DcLiveDataFeatures, AConsumerObjectSeesHeaderEachRowAndTheEnd) {
    // The handler keeps a shared pointer of its own, so the collector lives as long as the job may
    // call it and the test can still read it afterwards.
    auto collector = std::make_shared<Collector>();
    CvJob job(
        CV, [collector](const DcLiveDataMessage& m) { (*collector)(m); }, StopConditionList{});
    job.setEventHandlers(session);
    session.handleEvent(headerEvent());
    session.handleEvent(rowsEvent("[[1, 2], [3, 4]]"));
    session.handleEvent(finishedEvent());
    job.removeEventHandlers(session);
    EXPECT_EQ(collector->headers, (std::vector<std::string>{"CV"}));
    // Both rows came in one message; the default processDataRows splits it into one processDataRow
    // call per row.
    EXPECT_EQ(collector->rows, (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(collector->ends, 1);
}

}  // namespace
