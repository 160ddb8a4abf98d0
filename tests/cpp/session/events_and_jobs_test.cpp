/*
 * Feeds messages straight into a session and checks which callbacks, handler objects, pending jobs
 * and pending requests they reach. Tests that call handleEvent pass a parsed message and read the
 * results as soon as it returns. Tests that call dispatchIncommingJson pass raw text, and must
 * call settle before they look, because the callbacks may still be waiting to run. The later tests
 * make handlers throw and check that the session reports it and goes on working. The last test
 * alone opens a connection and lets the session's own threads carry the message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "events/vorlanlinkeventhandler.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

using Callback = LinkJsonSession::EventCallback;

// Gives back a new callback object on each call, so two recorders over one vector are two separate
// registrations. The vector is held by reference and must still exist whenever the callback runs.
Callback recorder(std::vector<json::object>& seen) {
    return std::make_shared<LinkJsonSession::CompletionHandlerType>(
        [&seen](const json::object& o) { seen.push_back(o); });
}

// The extra fields go into the inner event, not beside it: "JOB_DONE" with an empty job_info
// becomes {"type":"EVENT","event":{"type":"JOB_DONE","job_info":{}}}. A "type" among the extras
// would replace the one given as the first argument.
json::object eventMessage(std::string_view type, json::object extra = {}) {
    json::object event{{"type", type}};
    for (auto& [k, v] : extra) event[k] = v;
    return json::object{{"type", "EVENT"}, {"event", std::move(event)}};
}

// ---- event-name mapping ----------------------------------------------------------------------

struct NameCase {
    // The name exactly as it is sent in the message, also printed when a check fails.
    const char* name;
    EventTypeEnum type;
};

class EventNameMapping : public ::testing::TestWithParam<NameCase> {};

// Each type gets its own recorder, so an event that goes to the wrong type shows up in a list that
// should be empty, and one delivered twice shows up as a count of 2.
TEST_P(EventNameMapping, ReachesOnlyTheCallbacksOfThatType) {
    FakeSessionSetup setup;
    // A map keeps references to its values valid while further keys are added. The recorders rely
    // on this, since each holds a reference to its list while the loop goes on inserting.
    std::map<EventTypeEnum, std::vector<json::object>> seen;
    std::vector<Callback> callbacks;
    // Runs over the eleven enum values by number. A type numbered above 10 would get no recorder
    // here, so its row would never reach the check for exactly one delivery; raise the bound along
    // with the enum.
    for (int t = 0; t <= 10; ++t) {
        const auto type = static_cast<EventTypeEnum>(t);
        callbacks.push_back(recorder(seen[type]));
        setup.session->setEventHandler(type, callbacks.back());
    }
    // The additional field n shows that the event's other content arrives unchanged, not just its
    // type.
    setup.session->handleEvent(eventMessage(GetParam().name, json::object{{"n", 1}}));
    for (auto& [type, objects] : seen) {
        if (type == GetParam().type) {
            // Has to be an ASSERT: it leaves the test when the list is empty, before objects[0] is
            // read.
            ASSERT_EQ(objects.size(), 1u) << GetParam().name;
            // The callback receives the inner event object.
            EXPECT_EQ(objects[0], (json::object{{"type", GetParam().name}, {"n", 1}}));
        } else {
            EXPECT_TRUE(objects.empty()) << GetParam().name;
        }
    }
}

// The names cannot be derived from one another by a pattern: it is LIVE_DATA_ROWS but
// LIVE_DATA_ROW_EIS. Each pair is therefore written out.
INSTANTIATE_TEST_SUITE_P(AllEleven, EventNameMapping,
                         ::testing::Values(NameCase{"UNKNOWN", EventTypeEnum::UNKNOWN},
                                           NameCase{"JOB_STATUS_UPDATE", EventTypeEnum::JOB_STATUS_UPDATE},
                                           NameCase{"MESSAGE_FROM_JOB", EventTypeEnum::MESSAGE_FROM_JOB},
                                           NameCase{"MESSAGE_FROM_SERVER", EventTypeEnum::MESSAGE_FROM_SERVER},
                                           NameCase{"JOB_DONE", EventTypeEnum::JOB_DONE},
                                           NameCase{"LIVE_DATA_HEADER", EventTypeEnum::LIVE_DATA_HEADER},
                                           NameCase{"LIVE_DATA_HEADER_EIS", EventTypeEnum::LIVE_DATA_HEADER_EIS},
                                           NameCase{"LIVE_DATA_ROWS", EventTypeEnum::LIVE_DATA_ROWS},
                                           NameCase{"LIVE_DATA_ROW_EIS", EventTypeEnum::LIVE_DATA_ROW_EIS},
                                           NameCase{"LIVE_DATA_WAVES", EventTypeEnum::LIVE_DATA_WAVES},
                                           NameCase{"LIVE_DATA_FINISHED", EventTypeEnum::LIVE_DATA_FINISHED}),
                         ByRowName{});

struct DroppedCase {
    const char* name;
    // Raw text rather than a built object, so that a row can hold shapes eventMessage cannot make,
    // such as a numeric type or no event at all.
    const char* message;
};

class DroppedEvents : public ::testing::TestWithParam<DroppedCase> {};

// A name that is not recognised does not count as UNKNOWN: a callback is registered for that type
// as well, and it has to stay silent like the rest.
TEST_P(DroppedEvents, ReachNoCallbackAndSayNothing) {
    FakeSessionSetup setup;
    std::vector<json::object> seen;
    std::vector<Callback> callbacks;
    for (int t = 0; t <= 10; ++t) {
        // One list is enough for all the types here, since a single entry from any of them fails
        // the test.
        callbacks.push_back(recorder(seen));
        setup.session->setEventHandler(static_cast<EventTypeEnum>(t), callbacks.back());
    }
    // Capturing starts before the dispatch and ends after settle, so that output from work done
    // later, on another thread, is caught too.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    setup.session->dispatchIncommingJson(GetParam().message);
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(seen.empty());
}

// The rows break the message one level at a time: a wrong name, wrong letter case, a name of the
// wrong type, no name, an event of the wrong type, no event.
INSTANTIATE_TEST_SUITE_P(
    Messages, DroppedEvents,
    ::testing::Values(DroppedCase{"NameOutsideTheEleven", R"({"type":"EVENT","event":{"type":"LIVE"}})"},
                      DroppedCase{"LowerCaseName", R"({"type":"EVENT","event":{"type":"job_done"}})"},
                      DroppedCase{"NameNotString", R"({"type":"EVENT","event":{"type":4}})"},
                      DroppedCase{"NoName", R"({"type":"EVENT","event":{}})"},
                      DroppedCase{"EventNotObject", R"({"type":"EVENT","event":"JOB_DONE"})"},
                      DroppedCase{"NoEvent", R"({"type":"EVENT"})"}),
    ByRowName{});

// ---- the raw-callback registry ---------------------------------------------------------------

TEST(EventRegistry, SameCallbackTwiceIsOneEntryAndAddressOrderDecides) {
    FakeSessionSetup setup;
    std::vector<int> order;
    std::vector<Callback> callbacks;
    for (int i = 0; i < 5; ++i) {
        // The index is captured by value, so each callback keeps its own number, while the shared
        // order vector is captured by reference.
        callbacks.push_back(std::make_shared<LinkJsonSession::CompletionHandlerType>(
            [&order, i](const json::object&) { order.push_back(i); }));
    }
    // Registered in reverse, and the third one twice.
    for (int i = 4; i >= 0; --i) setup.session->setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, callbacks[i]);
    // If this made a second entry, the number 2 would appear twice and order would hold six
    // numbers instead of five.
    setup.session->setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, callbacks[2]);
    setup.session->handleEvent(eventMessage("LIVE_DATA_ROWS"));

    // The allocator decides the addresses, so the expected order is worked out at run time.
    // Comparing the whole vector also checks that each callback ran exactly once.
    std::vector<int> byAddress{0, 1, 2, 3, 4};
    // std::less gives a total order over pointers to unrelated objects, which the plain < operator
    // does not promise.
    std::sort(byAddress.begin(), byAddress.end(),
              [&](int a, int b) { return std::less<>{}(callbacks[a].get(), callbacks[b].get()); });
    EXPECT_EQ(order, byAddress);
}

// A registration is the pair of type and callback, and a clear has to match both. The first event
// is delivered despite the two clears before it; the second event is not, so the count ends at 1.
TEST(EventRegistry, ClearedCallbackIsNotCalledAndClearingTwiceIsHarmless) {
    FakeSessionSetup setup;
    std::vector<json::object> seen;
    Callback callback = recorder(seen);
    setup.session->clearEventHandler(EventTypeEnum::JOB_DONE, callback);  // never registered
    setup.session->setEventHandler(EventTypeEnum::JOB_DONE, callback);
    setup.session->clearEventHandler(EventTypeEnum::LIVE_DATA_ROWS, callback);  // another type
    setup.session->handleEvent(eventMessage("JOB_DONE"));
    setup.session->clearEventHandler(EventTypeEnum::JOB_DONE, callback);
    setup.session->clearEventHandler(EventTypeEnum::JOB_DONE, callback);
    // A null callback is accepted as well and, like the repeated clear above it, removes nothing.
    setup.session->clearEventHandler(EventTypeEnum::JOB_DONE, nullptr);
    setup.session->handleEvent(eventMessage("JOB_DONE"));
    EXPECT_EQ(seen.size(), 1u);
}

// ---- handler objects ---------------------------------------------------------------------

TEST(EventHandlerObjects, SecondRegistrationIsRefusedAndOneClearRemovesIt) {
    FakeSessionSetup setup;
    int calls = 0;
    // The handler object turns the event's job_info into a JobInfo before it calls this function.
    // An empty job_info object is enough for the call to be made.
    auto handler = VorlanLinkEventHandler::makeJobDoneEventHandler([&](const JobInfo&) { ++calls; });
    setup.session->setEventHandler(handler);
    testing::internal::CaptureStderr();
    setup.session->setEventHandler(handler);
    // The whole output is compared, newline included, so a change to the wording or a second line
    // fails here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "event handler already set\n");
    setup.session->handleEvent(eventMessage("JOB_DONE", json::object{{"job_info", json::object{}}}));
    EXPECT_EQ(calls, 1);
    setup.session->clearEventHandler(handler);
    setup.session->handleEvent(eventMessage("JOB_DONE", json::object{{"job_info", json::object{}}}));
    // Still 1 after another event: the refused second registration left no entry behind for the
    // single clear to miss.
    EXPECT_EQ(calls, 1);
    // Registering it again after the clear is a fresh registration.
    testing::internal::CaptureStderr();
    setup.session->setEventHandler(handler);
    // Silence shows that the clear removed the entry itself; a leftover one would bring the
    // refusal message again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The identity of a registration is the handler object, not the function inside it. Both objects
// wrap the same callable, neither is refused, and one event makes two calls.
TEST(EventHandlerObjects, TwoObjectsFromOneCallbackAreTwoRegistrations) {
    FakeSessionSetup setup;
    int calls = 0;
    const std::function<void(const JobInfo&)> callback = [&](const JobInfo&) { ++calls; };
    auto first = VorlanLinkEventHandler::makeLiveDataFinishedEventHandler(callback);
    auto second = VorlanLinkEventHandler::makeLiveDataFinishedEventHandler(callback);
    setup.session->setEventHandler(first);
    setup.session->setEventHandler(second);
    setup.session->handleEvent(eventMessage("LIVE_DATA_FINISHED", json::object{{"job_info", json::object{}}}));
    EXPECT_EQ(calls, 2);
}

TEST(EventHandlerObjects, ClearingAnUnregisteredObjectChangesNothing) {
    FakeSessionSetup setup;
    int calls = 0;
    auto handler = VorlanLinkEventHandler::makeJobDoneEventHandler([&](const JobInfo&) { ++calls; });
    // Same event type and same kind as the registered handler, so a clear that compared only the
    // type would remove the wrong one and leave calls at 0.
    auto other = VorlanLinkEventHandler::makeJobDoneEventHandler([](const JobInfo&) {});
    setup.session->setEventHandler(handler);
    setup.session->clearEventHandler(other);
    setup.session->handleEvent(eventMessage("JOB_DONE", json::object{{"job_info", json::object{}}}));
    EXPECT_EQ(calls, 1);
}

// ---- pending jobs and JOB_DONE -------------------------------------------------------------

TEST(PendingJobs, JobDoneResolvesOnceThenReachesTheCallbacksWithTheWholeMessage) {
    FakeSessionSetup setup;
    std::vector<std::string> order;
    std::vector<json::object> jobEnds;
    // The entry is keyed by the request id of the job's start, not by the job id. The null pointer
    // means that no job object is attached, just the completion function.
    setup.session->addPendingJob(
        "r-1",
        [&](const json::object& m) {
            order.push_back("job");
            jobEnds.push_back(m);
        },
        nullptr);
    std::vector<json::object> callbackSeen;
    Callback callback = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object& m) {
        order.push_back("callback");
        callbackSeen.push_back(m);
    });
    setup.session->setEventHandler(EventTypeEnum::JOB_DONE, callback);

    // Here JOB_DONE is the type of the message itself, not of an event inside it. Callbacks
    // registered for JOB_DONE serve both forms: from this one they get the whole message, from an
    // EVENT just the inner object.
    const std::string text = R"({"type":"JOB_DONE","request_id":"r-1","job_info":{"job_id":"j-77"}})";
    setup.session->dispatchIncommingJson(text);
    LinkJsonSessionTestAccess::settle(*setup.session);
    // The first message used up the entry for r-1, so the repeat finds no job to complete but
    // still goes to the callback. That gives job, callback, callback.
    setup.session->dispatchIncommingJson(text);
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(order, (std::vector<std::string>{"job", "callback", "callback"}));
    ASSERT_EQ(jobEnds.size(), 1u);
    EXPECT_EQ(jobEnds[0], json::parse(text));
    EXPECT_EQ(callbackSeen[0], json::parse(text));
}

struct IgnoredJobDone {
    const char* name;
    const char* text;
};

class JobDoneWithoutStringId : public ::testing::TestWithParam<IgnoredJobDone> {};

// Without a string request_id not even the callbacks hear of the job's end, unlike a string id
// that nobody waits for. The pending r-1 is there to show that no job is completed by mistake.
TEST_P(JobDoneWithoutStringId, IsIgnoredEntirely) {
    FakeSessionSetup setup;
    int jobCalls = 0;
    std::vector<json::object> callbackSeen;
    setup.session->addPendingJob(
        "r-1", [&](const json::object&) { ++jobCalls; }, nullptr);
    Callback callback = recorder(callbackSeen);
    setup.session->setEventHandler(EventTypeEnum::JOB_DONE, callback);
    setup.session->dispatchIncommingJson(GetParam().text);
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(jobCalls, 0);
    EXPECT_TRUE(callbackSeen.empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, JobDoneWithoutStringId,
                         ::testing::Values(IgnoredJobDone{"Missing", R"({"type":"JOB_DONE","job_info":{}})"},
                                           IgnoredJobDone{"Number", R"({"type":"JOB_DONE","request_id":1})"},
                                           IgnoredJobDone{"Null", R"({"type":"JOB_DONE","request_id":null})"}),
                         ByRowName{});

// A string id with no pending entry is still a valid job end, which is how callbacks learn of jobs
// that this session did not start.
TEST(PendingJobs, JobDoneForAnUnknownIdReachesOnlyTheCallbacks) {
    FakeSessionSetup setup;
    std::vector<json::object> callbackSeen;
    Callback callback = recorder(callbackSeen);
    setup.session->setEventHandler(EventTypeEnum::JOB_DONE, callback);
    setup.session->dispatchIncommingJson(R"({"type":"JOB_DONE","request_id":"elsewhere"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(callbackSeen.size(), 1u);
}

TEST(PendingJobs, StartReplyInformationReachesTheJob) {
    // The job outlives its pending entry, which the session's end fails.
    FakeJob job;
    FakeSessionSetup setup;
    setup.session->addPendingJob(
        "r-1", [](const json::object&) {}, &job);
    // The update goes through the pointer given with the pending entry and fills the job's own
    // information; the status text becomes the enum value.
    setup.session->updatePendingJob("r-1", json::parse(R"({"job_id":"j-42","status":"RUNNING"})").as_object());
    EXPECT_EQ(job.getLastJobInfo().job_id, "j-42");
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::RUNNING);
    // An unknown id and a pending entry without a job change nothing.
    setup.session->updatePendingJob("r-2", json::parse(R"({"job_id":"j-43"})").as_object());
    setup.session->addPendingJob(
        "r-3", [](const json::object&) {}, nullptr);
    setup.session->updatePendingJob("r-3", json::parse(R"({"job_id":"j-44"})").as_object());
    // Neither j-43 nor j-44 may have replaced j-42, so this one check covers both updates above.
    EXPECT_EQ(job.getLastJobInfo().job_id, "j-42");
}

// ---- exception containment ---------------------------------------------------------------

struct ThrowingCase {
    const char* name;
    // Registers something on the session that throws while `message` is handled.
    std::function<void(LinkJsonSession&, std::vector<Callback>&)> arrange;
    const char* message;
    // A part of the text expected on stderr, not the whole line, so that wording around it can
    // differ.
    const char* what;
};

class ExceptionContainment : public ::testing::TestWithParam<ThrowingCase> {};

// Runs in two halves: first the arranged failure has to produce exactly one line, then the same
// session must still accept new registrations and deliver to them.
TEST_P(ExceptionContainment, DropsTheMessageWithOneLineAndReleasesTheRegistry) {
    FakeSessionSetup setup;
    // Owns the callbacks that the arrange step creates, so that they outlast that step and are
    // still there when the message is handled.
    std::vector<Callback> keep;
    GetParam().arrange(*setup.session, keep);
    testing::internal::CaptureStderr();
    setup.session->dispatchIncommingJson(GetParam().message);
    LinkJsonSessionTestAccess::settle(*setup.session);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(GetParam().what), std::string::npos) << err;
    // Counting newlines catches both a failure reported twice and a report spread over several
    // lines.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // Every lock is free again: registering and dispatching still work on this thread.
    int calls = 0;
    Callback after = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) { ++calls; });
    setup.session->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, after);
    setup.session->addPendingRequest(
        "r-9", [&](const json::object&) { ++calls; }, 60000);
    // Despite its look, j-9 is a request id; the JOB_DONE below matches it through request_id.
    setup.session->addPendingJob(
        "j-9", [&](const json::object&) { ++calls; }, nullptr);
    setup.session->dispatchIncommingJson(R"({"type":"EVENT","event":{"type":"MESSAGE_FROM_SERVER"}})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    setup.session->dispatchIncommingJson(R"({"type":"REPLY","request_id":"r-9"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    // In the JobDoneCallback row the throwing callback is still registered and throws again here.
    // The count reaches 3 all the same, because the pending job is completed before the callbacks
    // are called.
    setup.session->dispatchIncommingJson(R"({"type":"JOB_DONE","request_id":"j-9"})");
    LinkJsonSessionTestAccess::settle(*setup.session);
    // One call each from the event callback, the pending request and the pending job, so each of
    // the three registries has to work after the failure.
    EXPECT_EQ(calls, 3);
}

// Just the pointer is captured, so the text must live as long as the callback; string literals do.
Callback throwing(const char* what) {
    return std::make_shared<LinkJsonSession::CompletionHandlerType>(
        [what](const json::object&) { throw std::runtime_error(what); });
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ExceptionContainment,
    ::testing::Values(
        ThrowingCase{"EventCallback",
                     [](LinkJsonSession& s, std::vector<Callback>& keep) {
                         keep.push_back(throwing("event boom"));
                         s.setEventHandler(EventTypeEnum::LIVE_DATA_FINISHED, keep.back());
                     },
                     R"({"type":"EVENT","event":{"type":"LIVE_DATA_FINISHED"}})", "event boom"},
        ThrowingCase{"JobDoneCallback",
                     [](LinkJsonSession& s, std::vector<Callback>& keep) {
                         // No job is pending under x, so the callback is the one thing that can
                         // throw for this message.
                         keep.push_back(throwing("job done boom"));
                         s.setEventHandler(EventTypeEnum::JOB_DONE, keep.back());
                     },
                     R"({"type":"JOB_DONE","request_id":"x"})", "job done boom"},
        ThrowingCase{"PendingJobHandler",
                     [](LinkJsonSession& s, std::vector<Callback>&) {
                         // The session takes the function itself here, not a shared callback, so
                         // there is nothing to put into keep.
                         s.addPendingJob(
                             "x", [](const json::object&) { throw std::runtime_error("job boom"); }, nullptr);
                     },
                     R"({"type":"JOB_DONE","request_id":"x"})", "job boom"},
        ThrowingCase{"ReplyHandler",
                     [](LinkJsonSession& s, std::vector<Callback>&) {
                         s.addPendingRequest(
                             "x", [](const json::object&) { throw std::runtime_error("reply boom"); }, 60000);
                     },
                     R"({"type":"REPLY","request_id":"x"})", "reply boom"},
        ThrowingCase{"MalformedLiveData",
                     [](LinkJsonSession& s, std::vector<Callback>&) {
                         // The user's function is empty and cannot throw. The failure comes
                         // earlier, while the row is converted to doubles: 1 converts, "x" does
                         // not, and the JSON library's exception names the library.
                         s.setEventHandler(VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
                             [](const std::vector<std::vector<double>>&) {}));
                     },
                     R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROWS","data":[[1,"x"]]}})", "boost.json"},
        ThrowingCase{"DoublyCompletedWait",
                     [](LinkJsonSession& s, std::vector<Callback>&) {
                         // Held through a shared pointer because a std::function must be copyable
                         // and a promise is not. Its value is already set, so the second set_value
                         // throws std::future_error. The expected text leaves out the first letter
                         // to match both Promise and promise.
                         auto promise = std::make_shared<std::promise<int>>();
                         promise->set_value(1);
                         s.addPendingRequest(
                             "x", [promise](const json::object&) { promise->set_value(2); }, 60000);
                     },
                     R"({"type":"REPLY","request_id":"x"})", "romise"},
        ThrowingCase{"EmptyRawCallback",
                     [](LinkJsonSession& s, std::vector<Callback>& keep) {
                         // The pointer is not null but the function it points to is empty, so a
                         // null check would let it through; calling it throws
                         // std::bad_function_call.
                         keep.push_back(std::make_shared<LinkJsonSession::CompletionHandlerType>());
                         s.setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, keep.back());
                     },
                     R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROWS"}})", "bad_function_call"}),
    ByRowName{});

// The same through a live connection: the worker thread survives and reads the next message.
TEST(ExceptionContainment, WorkerThreadSurvivesAThrowingCallback) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.peer->answerEverything();
    Callback boom = throwing("boom");
    setup.session->setEventHandler(EventTypeEnum::MESSAGE_FROM_JOB, boom);
    testing::internal::CaptureStderr();
    // Sent before the request, so the session meets the throwing event first and has to carry on
    // reading to get the reply.
    setup.peer->pushText(R"({"type":"EVENT","event":{"type":"MESSAGE_FROM_JOB"}})");
    const json::object reply = setup.session->sendRequest(json::object{{"do", "/id"}}, 5000);
    // The reply can arrive before the callback has run, so the output is complete only after this.
    LinkJsonSessionTestAccess::settle(*setup.session);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(reply));
    EXPECT_NE(err.find("boom"), std::string::npos);
    // A successful reply shows that reading went on; this shows that the exception did not end the
    // connection either.
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
}

}  // namespace
