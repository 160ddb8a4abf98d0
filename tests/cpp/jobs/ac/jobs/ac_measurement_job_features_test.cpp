// What an impedance job's live-data handlers receive: a recorded sequence of the workstation's
// impedance live-data events turned into typed messages, the events that are refused, and the
// registration of the job's handlers for exactly the time of a run.

#include "jobs/ac/jobs/ac_measurement_job_features.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/session_fixture.hpp"

namespace {

namespace json = boost::json;

// All jobs here are built from this one set; no expectation depends on its values.
const EisParametersGenerate EIS{0.0, 1.0, 1e4, 1e4, 5, 5, 0.0, 1, 0.0, 2, 0.01, std::nullopt};

// A copy of one message, taken during the call.
struct Received {
    // The recorder copies the parts because a message refers to its row and waves, which need not
    // outlive the handler call.
    AcLiveDataMessage::Type type;
    LiveDataHeaderEis header;
    LiveDataRowEis row;
    LiveDataWavesEis waves;
    // A copy loses the address of its source, so this has to be worked out during the call and
    // kept as a flag.
    bool sharedEmptyParts;  // the parts the message does not carry are DUMMY_ROW and DUMMY_WAVES
    friend bool operator==(const Received&, const Received&) = default;
};

ColumnHeader column(const char* dimension, const char* unit) {
    return ColumnHeader(dimension, unit, "");
}

// Headers made here differ only in the name of the current path, which is enough to tell which of
// two headers a job holds.
LiveDataHeaderEis makeHeader(const char* currentName) {
    LiveDataHeaderEis header;
    header.measurement_type = LiveDataHeaderEis::MEASUREMENT_TYPE;
    header.measurement_type_short = LiveDataHeaderEis::MEASUREMENT_TYPE_SHORT;
    header.columns = {column("frequency", "Hz"), column("wave_size", "")};
    // The impedance names its two paths by uri, so these texts must match the uris set below.
    header.impedances = {ImpedanceDataHeader("MAIN:1:U", "MAIN:1:I", {column("|Z|", "Ohm")}, "cell")};
    PathDataHeader voltage;
    voltage.uri = "MAIN:1:U";
    voltage.name = "voltage";
    voltage.columns = {column("dc", "V")};
    PathDataHeader current = voltage;
    current.uri = "MAIN:1:I";
    current.name = currentName;
    header.paths = {voltage, current};
    return header;
}

const LiveDataHeaderEis HEADER = makeHeader("current");
// What an incomplete header is expected to read as.
const LiveDataHeaderEis EMPTY_HEADER{};

// Wraps an event in the envelope that the session's handleEvent takes.
json::object eventMessage(json::object event) {
    return json::object{{"type", "EVENT"}, {"event", std::move(event)}};
}
json::object eventMessage(const char* body) {
    return eventMessage(json::parse(body).as_object());
}

// The header is written with value_from and read back by the job's handler, so a test comparing
// the result with HEADER relies on both directions agreeing.
json::object headerEvent(const LiveDataHeaderEis& header) {
    return eventMessage(json::object{{"type", "LIVE_DATA_HEADER_EIS"}, {"header", json::value_from(header)}});
}

class AcLiveDataFeatures : public ::testing::Test {
protected:
    // The peer is handed to the session's factory, so it must stay declared before the session:
    // members are initialised in order of declaration, whatever the order written here.
    AcLiveDataFeatures() : peer(FakePeer::create()), session(new FakeLinkLlSessionFactory(peer)) {}

    // The handler keeps a pointer to the fixture, which outlives the jobs because they are locals
    // of the test bodies.
    AcMeasurementJobFeatures::LiveDataHandler recorder() {
        return [this](const AcLiveDataMessage& m) {
            // The part a message carries is excused by its type, and the other must be the shared
            // dummy object itself, not merely an equal one. A WAVES message therefore needs
            // DUMMY_ROW, while HEADER and FINISHED need both dummies.
            const bool shared = (m.type == AcLiveDataMessage::ROW || &m.row == &DUMMY_ROW) &&
                                (m.type == AcLiveDataMessage::WAVES || &m.waves == &DUMMY_WAVES);
            received.push_back(Received{m.type, m.header, m.row, m.waves, shared});
        };
    }

    std::shared_ptr<FakePeer> peer;
    LinkJsonSession session;
    std::vector<Received> received;
};

TEST_F(AcLiveDataFeatures, ARecordedRunBecomesTypedMessagesInOrder) {
    EisGenerateJob job(EIS, recorder());
    // The session passes events to the job only from here on, so this must come before the first
    // handleEvent.
    job.setEventHandlers(session);
    // A wave arrives in two pieces before its row; the second row's wave never came, the third row
    // is incomplete, and a last piece has no offset.
    const char* recorded[] = {
        R"({"type": "LIVE_DATA_WAVES", "paths_waves": [[0.1, 0.2], [1.1, 1.2]], "offset": 0, "full_wave_size": 4})",
        R"({"type": "LIVE_DATA_WAVES", "paths_waves": [[0.3, 0.4], [1.3, 1.4]], "offset": 2, "full_wave_size": 4})",
        R"({"type": "LIVE_DATA_ROW_EIS", "impedances": [[12.5]], "paths": [[0.5], [0.04]],
            "paths_waves": [[0.1, 0.2, 0.3, 0.4], [1.1, 1.2, 1.3, 1.4]], "async_paths": [], "potentiostats": [],
            "meta": [1000, 4]})",
        R"({"type": "LIVE_DATA_ROW_EIS", "impedances": [[13]], "paths": [[0.5], [0.038]], "paths_waves": [[], []],
            "async_paths": [], "potentiostats": [], "meta": [100, 0]})",
        R"({"type": "LIVE_DATA_ROW_EIS", "impedances": [[14]], "paths": [[0.5], [0.037]], "meta": [10, 0]})",
        R"({"type": "LIVE_DATA_WAVES", "paths_waves": [[9], [8]], "full_wave_size": 1})",
        R"({"type": "LIVE_DATA_FINISHED"})",
    };
    // The header goes first because each later message carries the header the job has stored.
    session.handleEvent(headerEvent(HEADER));
    for (const char* event : recorded) session.handleEvent(eventMessage(event));
    // The job is destroyed before the session, so its handlers must not stay registered.
    job.removeEventHandlers(session);

    // One header and seven recorded events give eight messages. Pieces are passed on as they
    // arrive, not joined: two samples at offset 0, then two at offset 2, of 4. The incomplete row
    // is still delivered, but as an empty row, and the missing offset reads as 0.
    const std::vector<Received> expected{
        {AcLiveDataMessage::HEADER, HEADER, {}, {}, true},
        {AcLiveDataMessage::WAVES, HEADER, {}, LiveDataWavesEis({{0.1, 0.2}, {1.1, 1.2}}, 0, 4), true},
        {AcLiveDataMessage::WAVES, HEADER, {}, LiveDataWavesEis({{0.3, 0.4}, {1.3, 1.4}}, 2, 4), true},
        {AcLiveDataMessage::ROW,
         HEADER,
         LiveDataRowEis({{12.5}}, {{0.5}, {0.04}}, {{0.1, 0.2, 0.3, 0.4}, {1.1, 1.2, 1.3, 1.4}}, {}, {}, {1000.0, 4.0}),
         {},
         true},
        {AcLiveDataMessage::ROW,
         HEADER,
         LiveDataRowEis({{13.0}}, {{0.5}, {0.038}}, {{}, {}}, {}, {}, {100.0, 0.0}),
         {},
         true},
        {AcLiveDataMessage::ROW, HEADER, {}, {}, true},
        {AcLiveDataMessage::WAVES, HEADER, {}, LiveDataWavesEis({{9.0}, {8.0}}, 0, 1), true},
        {AcLiveDataMessage::FINISHED, HEADER, {}, {}, true},
    };
    EXPECT_EQ(received, expected);
    EXPECT_EQ(job.getFeatures().getLiveDataHeader(), HEADER) << "the header outlives the run";
}

TEST_F(AcLiveDataFeatures, ASecondRunKeepsTheFirstHeaderUntilItsOwnArrives) {
    EisGenerateJob job(EIS, recorder());
    job.setEventHandlers(session);
    session.handleEvent(headerEvent(HEADER));
    job.removeEventHandlers(session);
    // Drops the first run's header message so that only the second run is compared.
    received.clear();

    const LiveDataHeaderEis second = makeHeader("current 2");
    job.setEventHandlers(session);
    // Sent before the second run has a header of its own, so it must still carry the first one.
    session.handleEvent(eventMessage(R"({"type": "LIVE_DATA_FINISHED"})"));
    session.handleEvent(headerEvent(second));
    // A header object lacking most of its members does not throw: it reads as an empty header and
    // replaces the stored one.
    session.handleEvent(eventMessage(R"({"type": "LIVE_DATA_HEADER_EIS", "header": {"measurement_type": "EIS"}})"));
    job.removeEventHandlers(session);

    const std::vector<Received> expected{
        {AcLiveDataMessage::FINISHED, HEADER, {}, {}, true},
        {AcLiveDataMessage::HEADER, second, {}, {}, true},
        {AcLiveDataMessage::HEADER, EMPTY_HEADER, {}, {}, true},
    };
    EXPECT_EQ(received, expected);
}

struct BadEvent {
    const char* name;
    const char* event;
    json::error expected;
};

void PrintTo(const BadEvent& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds just the parameter. Deriving from TestWithParam as well would bring in
// the Test base a second time.
class AcLiveDataBadEvent : public AcLiveDataFeatures, public ::testing::WithParamInterface<BadEvent> {};

TEST_P(AcLiveDataBadEvent, ThrowsBeforeAnyHandlerRunsAndKeepsTheHeader) {
    EisGenerateJob job(EIS, recorder());
    job.setEventHandlers(session);
    session.handleEvent(headerEvent(HEADER));
    // Anything recorded after this point comes from the refused event.
    received.clear();
    // The job's own handler of the event throws; through the session the failure stays its own.
    const json::object message = eventMessage(GetParam().event);
    const json::object& event = message.at("event").as_object();
    // A view into the message above, which must stay alive while it is used.
    const std::string_view type = event.at("type").as_string();
    const auto& features = job.getFeatures();
    // Calls the handler directly because the session hides the exception. Types other than header
    // and row fall through to the waves handler, so a row with another event type needs its own
    // branch.
    const auto& handler = type == "LIVE_DATA_HEADER_EIS" ? features.getHeaderHandler()
                          : type == "LIVE_DATA_ROW_EIS"  ? features.getRowEisHandler()
                                                         : features.getWavesHandler();
    // Starts as "no error", so a handler that does not throw fails the comparison below.
    std::error_code thrown;
    try {
        (*handler)(event);
    } catch (const boost::system::system_error& e) {
        thrown = e.code();
    }
    // The same event is delivered a second time, now through the session, which must contain the
    // failure.
    EXPECT_NO_THROW(session.handleEvent(message));
    job.removeEventHandlers(session);
    EXPECT_EQ(thrown, std::error_code(GetParam().expected));
    // Covers both deliveries: the event is converted completely before a handler is called.
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(job.getFeatures().getLiveDataHeader(), HEADER);
}

// A missing header key is an error, unlike a header that is present but incomplete. The bad row
// lists all its members, so it is refused for the text value and not read as an empty row.
INSTANTIATE_TEST_SUITE_P(
    Refused, AcLiveDataBadEvent,
    ::testing::Values(BadEvent{"HeaderWithoutHeader", R"({"type": "LIVE_DATA_HEADER_EIS"})", json::error::out_of_range},
                      BadEvent{"RowValueNotANumber",
                               R"({"type": "LIVE_DATA_ROW_EIS", "impedances": [["x"]], "paths": [], "paths_waves": [],
                     "async_paths": [], "potentiostats": [], "meta": []})",
                               json::error::not_number},
                      BadEvent{"WaveSampleNotANumber", R"({"type": "LIVE_DATA_WAVES", "paths_waves": [[1, null]]})",
                               json::error::not_number}),
    ByRowName{});

TEST_F(AcLiveDataFeatures, HandlersRunInOrderAndAnEmptyOneFailsAlone) {
    std::vector<int> calls;
    EisGenerateJob job(EIS);
    job.addLivedataEventHandler([&calls](const AcLiveDataMessage&) { calls.push_back(1); });
    // The empty handler sits between two working ones, so the result 1, 3 shows that its failure
    // neither stops the later handler nor reaches the caller.
    job.addLivedataEventHandler(AcMeasurementJobFeatures::LiveDataHandler{});
    job.addLivedataEventHandler([&calls](const AcLiveDataMessage&) { calls.push_back(3); });
    job.setEventHandlers(session);
    EXPECT_NO_THROW(session.handleEvent(headerEvent(HEADER)));
    job.removeEventHandlers(session);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_EQ(job.getFeatures().getLiveDataHeader(), HEADER) << "stored before delivery";
}

// A workstation that starts every job, sends one live-data header while it runs, and ends it; or
// refuses every start.
void runOrRefuse(FakePeer& peer, bool refuse) {
    // The flag is captured by value because the responder is still called after this function has
    // returned.
    peer.setResponder([refuse](FakePeer& p, const json::object& request) {
        // Each answer repeats the id of its request, which ties it to the waiting job.
        const json::value& id = request.at("request_id");
        if (refuse) {
            // A refused start gets this reply alone, with neither a header nor a JOB_DONE message
            // after it.
            p.pushJson({{"type", "REPLY"},
                        {"request_id", id},
                        {"status", "ERROR"},
                        {"error", {{"number", 0x2003}, {"message", "refused"}}}});
            return;
        }
        const json::object info{{"job_id", "j1"}, {"status", "RUNNING"}, {"status_detail", "NOT_FINISHED"}};
        // The order matters: the header must arrive after the start is confirmed and before
        // JOB_DONE, while the job's handlers are registered.
        p.pushJson({{"type", "REPLY"}, {"request_id", id}, {"status", "SUCCESS"}, {"job_info", info}});
        p.pushJson(headerEvent(HEADER));
        // A copy of the running info, so the job_id stays the same and only the two status members
        // change.
        json::object done = info;
        done["status"] = "FINISHED";
        done["status_detail"] = "RUN_TO_COMPLETION";
        p.pushJson({{"type", "JOB_DONE"}, {"request_id", id}, {"job_info", done}});
    });
}

class AcJobRun : public ::testing::TestWithParam<bool> {};

TEST_P(AcJobRun, HandlersAreRegisteredForTheRunOnlyAlsoWhenItFails) {
    const bool refuse = GetParam();
    FakeSessionSetup setup;
    // A default ErrorObject means success. Without a connection the run below would prove nothing,
    // so the test stops here on failure.
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    runOrRefuse(*setup.peer, refuse);
    int headers = 0;
    // Adds 1 for a header message and 0 for any other type.
    EisGenerateJob job(EIS, [&headers](const AcLiveDataMessage& m) { headers += m.type == AcLiveDataMessage::HEADER; });

    // The test itself registers no handlers; doJob must add them and take them away again, also
    // when the start is refused.
    const ErrorObject error = setup.session->doJob(job);
    EXPECT_EQ(error == ErrorObject{}, !refuse);
    EXPECT_EQ(headers, refuse ? 0 : 1);
    // After the run the job hears nothing more.
    setup.session->handleEvent(headerEvent(HEADER));
    // A registration left behind would raise the count to 2 after a completed run, or to 1 after a
    // refused one.
    EXPECT_EQ(headers, refuse ? 0 : 1);
}

// The parameter means "refuse", so true is named Refused.
INSTANTIATE_TEST_SUITE_P(SucceedingOrFailing, AcJobRun, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Refused" : "RunToCompletion"; });

}  // namespace
