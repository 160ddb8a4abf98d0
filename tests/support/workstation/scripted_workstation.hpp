#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json_common/logging/error_object.hpp"
#include "support/transport/loopback_workstation.hpp"

// The workstation as the client-level tests need it: the loopback WebSocket stand-in answering
// requests by their "do" path. A test scripts single paths, job runs by job type, and the
// resources the workstation holds; everything else is refused with a failed reply that names the
// path. Scripts run on the stand-in's I/O thread, in arrival order.
class ScriptedWorkstation {
public:
    using Request = boost::json::object;
    using Answer = std::function<void(PeerConnection&, const Request& request)>;

    // How the workstation runs one job: the start reply, the events it pushes, then its end.
    struct JobRun {
        std::string jobId = "job-0001";
        // Pushed in order before the start reply: a workstation that streams before it answers.
        std::vector<boost::json::object> eventsBeforeReply;
        // Where a test holds the start reply back until the client has done something: once
        // eventsBeforeReply are on their way it runs on a thread of its own (the workstation's
        // goes on meanwhile), and the reply and the rest of the run follow when it returns. It must
        // return within a bound of its own: the workstation's destruction waits for it.
        std::function<void()> beforeReply;
        // Pushed in order after the start reply; each is the "event" member of an EVENT message.
        std::vector<boost::json::object> events;
        // Held back, with the end, until the next job started on any connection has been answered
        // and has pushed its events: two jobs whose streams interleave in that order.
        std::vector<boost::json::object> eventsAfterNextJob;
        // Every event of the run (the end's announcement too) goes to every connection that has
        // sent something, as the workstation tells every client of every job.
        bool broadcast = false;
        // Instead of the end, the workstation closes the connection with this code after the events.
        std::optional<std::uint16_t> closeAfterEvents;
        // The end is announced by events naming the job (JOB_STATUS_UPDATE with the end's status,
        // then JOB_DONE) before the end message.
        bool announceEnd = false;
        // Without it, the announcement is all the client hears of the end.
        bool endMessage = true;
        // Changes the end message before it goes (say, job information it cannot read).
        std::function<void(boost::json::object& end)> alterEnd;
        // The job's end as its job information tells it.
        std::string status = "FINISHED";
        std::string statusDetail = "RUN_TO_COMPLETION";
        std::optional<ErrorObject> error;
        // The end message's "result" member, as the job hands it out (any JSON kind).
        std::optional<boost::json::value> result;
        // Refuse the start instead: a failed reply with this error, and no end message.
        std::optional<ErrorObject> refusal;
        // The end message waits for a "/stop" on the same connection (answered, then the end with
        // the STOPPED_BY_USER detail); otherwise it follows the events at once.
        bool holdEnd = false;
    };
    using JobScript = std::function<JobRun(const boost::json::object& job)>;

    explicit ScriptedWorkstation(LoopbackWorkstation::Options options = {});
    ~ScriptedWorkstation();
    ScriptedWorkstation(const ScriptedWorkstation&) = delete;
    ScriptedWorkstation& operator=(const ScriptedWorkstation&) = delete;

    // Answers every request whose "do" is `action`, before any built-in answer.
    void on(const std::string& action, Answer script);
    // Answers only the `nth` request (counted from 1) whose "do" is `action` with `script`, before
    // any other answer; the others are answered as they would be without it. For a fault at one
    // point of a transfer in pieces: a connection cut at the third piece, a resource replaced
    // between two.
    void onceAt(const std::string& action, std::size_t nth, Answer script);
    // Answers "/job/start" for jobs of `type` ("" for any type without a script of its own).
    void onJob(const std::string& type, JobScript script);

    // A resource the workstation holds, served by "/<TYPE>/list", "/info", "/get", "/download" and
    // "/delete"; "/create" and "/append" add to the store. `info` is the resource's JSON record
    // ("resource_id", "type", "sub_type", "header", ...); its "size" is set from the content
    // unless the record carries one.
    void putResource(boost::json::object info, std::string content);
    // The built-in answer of the resource requests, from the store as it is now: for a script
    // that changes the store and then answers as usual. False for a request it does not serve.
    bool serveResource(PeerConnection& peer, const Request& request);
    // Holds `count` resources of `type` at once, each of `size` bytes of content, with ids of 36
    // characters as the workstation gives them ("<prefix>" and the number, padded with zeros) and
    // records as long as its own (some 260 bytes each): a store as full as a workstation's after
    // years of use.
    void putManyResources(const std::string& type, const std::string& prefix, std::size_t count, std::size_t size);
    std::optional<std::string> resourceContent(const std::string& id) const;
    // How the workstation serves resources from now on: every answer to a resource request after
    // `delay` (a workstation that takes its time over each piece, yet answers each well within any
    // limit), and at most `mostPerGet` bytes for a "/get" (a large resource read in many pieces).
    void paceResources(std::chrono::milliseconds delay, std::size_t mostPerGet);

    // Every request received and its "do", in arrival order.
    std::vector<Request> requests() const;
    std::vector<std::string> actions() const;
    // The last request whose "do" is `action`, if any.
    std::optional<Request> lastRequest(const std::string& action) const;
    // Waits until `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    std::string address() const { return workstation.address(); }
    std::string port() const { return workstation.port(); }

    // Message forms of the protocol.
    static void reply(PeerConnection& peer, const Request& request, boost::json::object extra = {});
    static void fail(PeerConnection& peer, const Request& request, const ErrorObject& error);
    static void event(PeerConnection& peer, const boost::json::object& body);
    static void jobDone(PeerConnection& peer, const Request& request, boost::json::object extra);
    // The job information of a job as the workstation echoes its start request back.
    static boost::json::object jobInfoJson(const boost::json::object& job, const std::string& jobId,
                                           const std::string& status, const std::string& statusDetail,
                                           const std::optional<ErrorObject>& error = std::nullopt);

private:
    struct Held {
        PeerConnection* peer;
        Request request;
        JobRun run;
    };
    void answer(PeerConnection& peer, const Request& request);
    bool answerJob(PeerConnection& peer, const Request& request);
    bool answerResource(PeerConnection& peer, const Request& request, const std::string& action);
    void endJob(PeerConnection& peer, const Request& request, JobRun run);
    // From the start reply on.
    void continueJob(PeerConnection& peer, const Request& request, JobRun run);
    // An event of `run`: to its own connection, or to all of them.
    void push(PeerConnection& peer, const JobRun& run, const boost::json::object& body);

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::string, Answer> answers;
    struct Once {
        std::size_t nth;
        Answer script;
    };
    std::multimap<std::string, Once> onceAnswers;
    std::map<std::string, std::size_t> actionCounts;
    std::map<std::string, JobScript> jobs;
    std::vector<Request> received;
    std::vector<Held> held;
    // Runs whose later events wait for the next job.
    std::vector<Held> waitingForNextJob;
    // Every connection that has sent a message, in that order; the stand-in keeps them until it stops.
    std::vector<PeerConnection*> peers;
    std::map<std::string, std::pair<boost::json::object, std::string>> resources;
    std::vector<std::string> resourceOrder;
    int created = 0;
    std::chrono::milliseconds resourceDelay{0};
    std::size_t mostPerGet = SIZE_MAX;

    // The runs whose reply waits for a test, each on its thread; joined by the destructor.
    std::vector<std::thread> deferred;

public:
    // Last, so its I/O thread stops before the scripts it calls go away.
    LoopbackWorkstation workstation;
};
