/*
 * Plays the workstation's side of the protocol over a loopback connection. Text messages that
 * parse as JSON objects are recorded, then answered by the first that applies: a script for that
 * one occurrence, a script for the path, the built-in job start or stop, the resource store, or a
 * failed reply. A job run goes from its start reply through its events to its end, and may be
 * parked on the way until a stop or another job releases it. One mutex guards the scripts, the
 * store and the parked runs; it is released before a script is called or a message sent.
 */
#include "support/workstation/scripted_workstation.hpp"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cstdint>
#include <thread>
#include <utility>

#include "json_common/logging/error_object_json.hpp"

namespace json = boost::json;

namespace {

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of three bytes becomes four characters, a short last group being filled with zero
// bits and '='. The single byte 0x41 gives the chunk 0x410000, whose first two sextets are both
// 16, so the result is "QQ==".
std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A group of n bytes fills n + 1 characters; the rest are padding.
            out.push_back(k <= n ? BASE64[(chunk >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return out;
}

// The value of each character of the alphabet, 64 for every other one: a piece of hundreds of
// kilobytes is decoded well within the time the client waits for its answer, sanitizers and all.
constexpr std::array<std::uint8_t, 256> BASE64_VALUES = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(64);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(BASE64[i])] = i;
    return values;
}();

// Collects six bits per character and hands out a byte whenever eight are there. For "QQ==" the
// two values of 16 make 1040 in twelve bits; shifted right by four that is 65, and the four bits
// left over are dropped at the padding. Any other character outside the alphabet, a line break
// included, ends the data too.
std::string decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t chunk = 0;
    int bits = 0;
    for (const char c : text) {
        const std::uint8_t value = BASE64_VALUES[static_cast<unsigned char>(c)];
        if (value == 64) break;  // padding ends the data
        // Bits already handed out run off the top of the 32-bit chunk; at most twelve low bits are
        // still needed at any time.
        chunk = (chunk << 6) | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((chunk >> bits) & 0xFF));
        }
    }
    return out;
}

// A missing member and one of another kind both read as an empty string, so callers need no check
// of their own for malformed requests.
std::string stringOf(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

}  // namespace

ScriptedWorkstation::ScriptedWorkstation(LoopbackWorkstation::Options options) : workstation(std::move(options)) {
    workstation.setMessageHandler([this](PeerConnection& peer, const PeerEvent& event) {
        if (event.kind != PeerEventKind::TEXT) return;
        boost::system::error_code ec;
        json::value message = json::parse(event.payload, ec);
        // Text that is not a JSON object gets no reply and is not recorded, so it does not count
        // towards waitForRequests either.
        if (!ec && message.is_object()) answer(peer, message.get_object());
    });
}

// The deferred threads still send through the connections, so they are joined before the
// workstation stops.
ScriptedWorkstation::~ScriptedWorkstation() {
    std::vector<std::thread> waiting;
    {
        std::lock_guard lock(mutex);
        // Taken out under the lock but joined without it: a deferred run may need the same mutex
        // to park itself, and joining under the lock would then never end.
        waiting.swap(deferred);
    }
    for (std::thread& thread : waiting) thread.join();
    workstation.stop();
}

void ScriptedWorkstation::on(const std::string& action, Answer script) {
    std::lock_guard lock(mutex);
    // A later script for the same path replaces the earlier one; a call already under way keeps
    // its own copy.
    answers.insert_or_assign(action, std::move(script));
}

// The count runs over all requests for the path since construction, not from this call: after two
// requests have arrived, the next one is the third. Several occurrences of one path can be
// scripted side by side.
void ScriptedWorkstation::onceAt(const std::string& action, std::size_t nth, Answer script) {
    std::lock_guard lock(mutex);
    onceAnswers.emplace(action, Once{nth, std::move(script)});
}

void ScriptedWorkstation::onJob(const std::string& type, JobScript script) {
    std::lock_guard lock(mutex);
    jobs.insert_or_assign(type, std::move(script));
}

// Takes effect on the answers still to come; a zero delay answers at once again.
void ScriptedWorkstation::paceResources(std::chrono::milliseconds delay, std::size_t most) {
    std::lock_guard lock(mutex);
    resourceDelay = delay;
    mostPerGet = most;
}

void ScriptedWorkstation::putResource(json::object info, std::string content) {
    std::lock_guard lock(mutex);
    // The size must be read before the content is moved away below.
    if (!info.contains("size")) info["size"] = content.size();
    const std::string id = stringOf(info, "resource_id");
    // A replaced resource keeps its place in the listing. The order list and the map must hold the
    // same ids, since listing looks up each id without a check.
    if (!resources.contains(id)) resourceOrder.push_back(id);
    resources[id] = {std::move(info), std::move(content)};
}

// The lock is held throughout, so a listing shows either none or all of the new resources.
void ScriptedWorkstation::putManyResources(const std::string& type, const std::string& prefix, std::size_t count,
                                           std::size_t size) {
    std::lock_guard lock(mutex);
    const auto padded = [&prefix](const std::string& number) {
        // With the prefix "res-" and the number "12", thirty zeros go between them to make 36
        // characters. The comparison comes first because the unsigned subtraction would wrap for a
        // longer prefix; such an id is left unpadded.
        return prefix + std::string(prefix.size() + number.size() < 36 ? 36 - prefix.size() - number.size() : 0, '0') +
               number;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        const std::string id = padded(number);
        json::object info{{"resource_id", id},
                          {"type", type},
                          {"sub_type", "DEFAULT"},
                          {"created_by", "CLIENT"},
                          {"job_id", padded("job" + number)},
                          {"name", "measurement " + number + ".dat"},
                          {"created", "2026-12-17T10:00:00"},
                          {"updated", "2026-12-17T10:00:00"},
                          {"size", size}};
        if (!resources.contains(id)) resourceOrder.push_back(id);
        resources[id] = {std::move(info), std::string(size, 'r')};
    }
}

// Goes straight to the store, past the scripts and the record of requests, so a script for the
// same path can call it without being called again itself.
bool ScriptedWorkstation::serveResource(PeerConnection& peer, const Request& request) {
    return answerResource(peer, request, stringOf(request, "do"));
}

std::optional<std::string> ScriptedWorkstation::resourceContent(const std::string& id) const {
    std::lock_guard lock(mutex);
    auto found = resources.find(id);
    if (found == resources.end()) return std::nullopt;
    return found->second.second;
}

std::vector<ScriptedWorkstation::Request> ScriptedWorkstation::requests() const {
    std::lock_guard lock(mutex);
    return received;
}

std::vector<std::string> ScriptedWorkstation::actions() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const Request& request : received) out.push_back(stringOf(request, "do"));
    return out;
}

std::optional<ScriptedWorkstation::Request> ScriptedWorkstation::lastRequest(const std::string& action) const {
    std::lock_guard lock(mutex);
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if (stringOf(*it, "do") == action) return *it;
    }
    return std::nullopt;
}

// Counts from construction, so it returns at once if enough requests came earlier. A request
// counts before it is answered: its reply may not have been sent when this returns.
bool ScriptedWorkstation::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, timeout, [&] { return received.size() >= count; });
}

void ScriptedWorkstation::reply(PeerConnection& peer, const Request& request, json::object extra) {
    json::object message{{"type", "REPLY"}, {"status", "SUCCESS"}};
    // The id goes back exactly as it came, whatever its JSON kind; a request without one gets a
    // reply without one.
    if (const json::value* id = request.if_contains("request_id")) message["request_id"] = *id;
    // Members given by the caller win over the defaults, so a script can even change the status.
    for (auto& [key, value] : extra) message.insert_or_assign(key, std::move(value));
    peer.sendText(json::serialize(message));
}

void ScriptedWorkstation::fail(PeerConnection& peer, const Request& request, const ErrorObject& error) {
    json::object message{{"type", "REPLY"}, {"status", "FAILED"}, {"error", json::value_from(error)}};
    if (const json::value* id = request.if_contains("request_id")) message["request_id"] = *id;
    peer.sendText(json::serialize(message));
}

void ScriptedWorkstation::event(PeerConnection& peer, const json::object& body) {
    // The envelope around the body's own text: a stream of large frames is sent as fast as a
    // workstation sends it, without a copy of each frame first.
    std::string text = R"({"type":"EVENT","event":)";
    text += json::serialize(body);
    text += '}';
    peer.sendText(std::move(text));
}

// The end message for the request that started the job, tied to it by the request id; the JOB_DONE
// event that endJob may push beforehand carries only the job information.
void ScriptedWorkstation::jobDone(PeerConnection& peer, const Request& request, json::object extra) {
    json::object message{{"type", "JOB_DONE"}};
    if (const json::value* id = request.if_contains("request_id")) message["request_id"] = *id;
    for (auto& [key, value] : extra) message.insert_or_assign(key, std::move(value));
    peer.sendText(json::serialize(message));
}

json::object ScriptedWorkstation::jobInfoJson(const json::object& job, const std::string& jobId,
                                              const std::string& status, const std::string& statusDetail,
                                              const std::optional<ErrorObject>& error) {
    json::object info{{"job_id", jobId},
                      {"status", status},
                      {"status_detail", statusDetail},
                      {"created", "2026-12-17T10:00:00"},
                      {"started", "2026-12-17T10:00:01"},
                      {"ended", status == "RUNNING" ? "" : "2026-12-17T10:00:08"}};
    // Only members the start request has are echoed; none is filled in for a missing one.
    for (const char* key : {"type", "job_meta", "parameters", "stop_conditions"}) {
        if (const json::value* value = job.if_contains(key)) info[key] = *value;
    }
    if (error) info["error"] = json::value_from(*error);
    return info;
}

// Records the request and picks its script under the lock, then answers without it.
void ScriptedWorkstation::answer(PeerConnection& peer, const Request& request) {
    const std::string action = stringOf(request, "do");
    Answer script;
    {
        std::lock_guard lock(mutex);
        received.push_back(request);
        // Registered on its first request, so a broadcast run always reaches the connection that
        // started it.
        if (std::ranges::find(peers, &peer) == peers.end()) peers.push_back(&peer);
        // Counted before the comparison, so the first request has number 1. If two scripts name
        // the same occurrence, the one added last is used.
        const std::size_t count = ++actionCounts[action];
        auto [from, to] = onceAnswers.equal_range(action);
        for (auto it = from; it != to; ++it) {
            if (it->second.nth == count) script = it->second.script;
        }
        if (!script) {
            if (auto found = answers.find(action); found != answers.end()) script = found->second;
        }
    }
    arrived.notify_all();
    if (script) {
        // Called on a copy and without the lock, so the script may itself add scripts or change
        // the store; the mutex is not recursive.
        script(peer, request);
        return;
    }
    // A start without a matching job script falls through: "start" is no resource verb, so it ends
    // in the failed reply below.
    if (action == "/job/start" && answerJob(peer, request)) return;
    if (action == "/stop") {
        std::vector<Held> stopped;
        {
            std::lock_guard lock(mutex);
            // In their order, both the jobs that stop and those of other peers that stay.
            std::vector<Held> kept;
            for (Held& h : held) (h.peer == &peer ? stopped : kept).push_back(std::move(h));
            held = std::move(kept);
        }
        // The stop is answered first, then the ends of the stopped jobs follow in the order they
        // were held. With no held job the reply is all that is sent.
        reply(peer, request);
        for (Held& h : stopped) {
            h.run.statusDetail = "STOPPED_BY_USER";
            endJob(peer, h.request, h.run);
        }
        return;
    }
    if (answerResource(peer, request, action)) return;
    fail(peer, request, ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "not scripted: {0}", action));
}

// Returns false, with nothing sent, when the request has no job object or neither its type nor the
// fallback type has a script.
bool ScriptedWorkstation::answerJob(PeerConnection& peer, const Request& request) {
    const json::value* jobValue = request.if_contains("job");
    if (jobValue == nullptr || !jobValue->is_object()) return false;
    const json::object& job = jobValue->get_object();
    JobScript script;
    {
        std::lock_guard lock(mutex);
        auto found = jobs.find(stringOf(job, "type"));
        if (found == jobs.end()) found = jobs.find("");
        if (found == jobs.end()) return false;
        script = found->second;
    }
    JobRun run = script(job);
    // The runs waiting for this job go on once it has pushed its events.
    std::vector<Held> resumed;
    {
        std::lock_guard lock(mutex);
        // Taken before this run goes on, since it may park itself in the same list and must wait
        // for a later job, not for itself. A refused start releases the waiting runs as well.
        resumed.swap(waitingForNextJob);
    }
    if (run.refusal) {
        fail(peer, request, *run.refusal);
    } else {
        for (const json::object& body : run.eventsBeforeReply) push(peer, run, body);
        if (run.beforeReply) {
            // The events must leave the workstation's thread before the reply can wait.
            std::lock_guard lock(mutex);
            // The thread has its own copy of the request, as the caller's may be gone by the time
            // the reply is sent.
            deferred.emplace_back([this, &peer, request, run = std::move(run)]() mutable {
                std::function<void()> wait = std::move(run.beforeReply);
                wait();
                continueJob(peer, request, std::move(run));
            });
        } else {
            continueJob(peer, request, std::move(run));
        }
    }
    for (Held& waiting : resumed) {
        for (const json::object& body : waiting.run.eventsAfterNextJob) push(*waiting.peer, waiting.run, body);
        endJob(*waiting.peer, waiting.request, std::move(waiting.run));
    }
    return true;
}

// Runs on the I/O thread or on a deferred one. The ways to go on exclude each other in this order:
// closing the connection, waiting for the next job, waiting for a stop, ending at once. A run with
// events for after the next job therefore ends right behind them, even if holdEnd is set.
void ScriptedWorkstation::continueJob(PeerConnection& peer, const Request& request, JobRun run) {
    const json::object& job = request.at("job").as_object();
    reply(peer, request, {{"job_info", jobInfoJson(job, run.jobId, "RUNNING", "NOT_FINISHED")}});
    for (const json::object& body : run.events) push(peer, run, body);
    if (run.closeAfterEvents) {
        peer.close(*run.closeAfterEvents);
    } else if (!run.eventsAfterNextJob.empty()) {
        std::lock_guard lock(mutex);
        waitingForNextJob.push_back(Held{&peer, request, std::move(run)});
    } else if (run.holdEnd) {
        std::lock_guard lock(mutex);
        held.push_back(Held{&peer, request, std::move(run)});
    } else {
        endJob(peer, request, std::move(run));
    }
}

void ScriptedWorkstation::push(PeerConnection& peer, const JobRun& run, const json::object& body) {
    if (!run.broadcast) {
        event(peer, body);
        return;
    }
    std::vector<PeerConnection*> all;
    {
        std::lock_guard lock(mutex);
        // Sending works from a copy, so the lock is not held while the frames go out.
        all = peers;
    }
    for (PeerConnection* each : all) event(*each, body);
}

// The announcement goes wherever the run's events go, the end message only to the connection that
// started the job.
void ScriptedWorkstation::endJob(PeerConnection& peer, const Request& request, JobRun run) {
    const json::object& job = request.at("job").as_object();
    json::object info = jobInfoJson(job, run.jobId, run.status, run.statusDetail, run.error);
    if (run.announceEnd) {
        push(peer, run, {{"type", "JOB_STATUS_UPDATE"}, {"new_status", run.status}, {"job_info", info}});
        push(peer, run, {{"type", "JOB_DONE"}, {"job_info", info}});
    }
    if (!run.endMessage) return;
    json::object extra{{"job_info", std::move(info)}};
    if (run.result) extra["result"] = *run.result;
    // Last, so it sees the job information and the result; a type or request id it adds replaces
    // the usual one.
    if (run.alterEnd) run.alterEnd(extra);
    jobDone(peer, request, std::move(extra));
}

// Splits the path at its last slash: "/SCRIPT/get" has it at 7, giving the verb "get" and the six
// characters "SCRIPT" as type. The type matters only to create and list; the other verbs go by the
// id alone.
bool ScriptedWorkstation::answerResource(PeerConnection& peer, const Request& request, const std::string& action) {
    const std::size_t slash = action.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string verb = action.substr(slash + 1);
    const std::string typeName = action.substr(1, slash - 1);
    const std::string id = stringOf(request, "resource_id");
    static constexpr std::array<std::string_view, 7> VERBS{"create", "append", "get",     "delete",
                                                           "list",   "info",   "download"};
    if (std::ranges::find(VERBS, verb) == VERBS.end()) return false;

    std::unique_lock lock(mutex);
    if (resourceDelay > std::chrono::milliseconds::zero()) {
        const std::chrono::milliseconds delay = resourceDelay;
        // Unlocked so that tests can still read and change the store during the delay.
        lock.unlock();
        // The workstation's own time over the piece: it answers nothing else meanwhile.
        std::this_thread::sleep_for(delay);
        lock.lock();
    }
    // Looked up only after the delay, as the resource may have been replaced or removed meanwhile.
    auto found = resources.find(id);
    const bool known = found != resources.end();
    if (verb == "create") {
        const std::string newId = "res-" + std::to_string(++created);
        json::object info{{"resource_id", newId},
                          {"type", typeName},
                          {"name", stringOf(request, "name")},
                          {"created", "2026-12-17T10:00:00"},
                          {"updated", "2026-12-17T10:00:00"},
                          {"size", 0}};
        resourceOrder.push_back(newId);
        resources[newId] = {info, {}};
        lock.unlock();
        reply(peer, request, {{"resource", std::move(info)}});
    } else if (verb == "append" && known) {
        found->second.second += decodeBase64(stringOf(request, "data"));
        found->second.first["size"] = found->second.second.size();
        lock.unlock();
        reply(peer, request);
    } else if (verb == "get" && known) {
        const std::string& content = found->second.second;
        const json::value* offset = request.if_contains("offset");
        const json::value* limit = request.if_contains("limit");
        // An offset past the end becomes the content's size, which keeps the subtraction below
        // from wrapping and yields an empty piece. With 10 bytes, offset 8 and limit 5, the piece
        // is the last 2 bytes.
        const std::uint64_t from = std::min<std::uint64_t>(
            offset != nullptr && offset->is_number() ? offset->to_number<std::uint64_t>() : 0, content.size());
        const std::uint64_t count = std::min<std::uint64_t>(
            {limit != nullptr && limit->is_number() ? limit->to_number<std::uint64_t>() : content.size(),
             content.size() - from, mostPerGet});
        // Encoded under the lock, as the content is still the store's own. The total size lets the
        // client see that a piece was cut short.
        json::object extra{{"data", encodeBase64(std::string_view(content).substr(from, count))},
                           {"resource_total_size", content.size()}};
        lock.unlock();
        reply(peer, request, std::move(extra));
    } else if (verb == "delete" && known) {
        resources.erase(found);
        // Searches by the request's own copy of the id, which outlives the erased entry.
        resourceOrder.erase(std::ranges::find(resourceOrder, id));
        lock.unlock();
        reply(peer, request);
    } else if (verb == "list") {
        json::array list;
        for (const std::string& each : resourceOrder) {
            const json::object& info = resources.at(each).first;
            if (stringOf(info, "type") == typeName) list.push_back(info);
        }
        lock.unlock();
        reply(peer, request, {{"resources", std::move(list)}});
    } else if (verb == "info" && known) {
        json::object info = found->second.first;
        lock.unlock();
        reply(peer, request, {{"resource", std::move(info)}});
    } else if (verb == "download" && known) {
        std::string content = found->second.second;
        lock.unlock();
        reply(peer, request);
        // The text reply goes first, then the content as one binary message.
        peer.sendBinary(std::move(content));
    } else if (verb == "append" || verb == "get" || verb == "delete" || verb == "info" || verb == "download") {
        lock.unlock();
        fail(peer, request,
             ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "resource", "resource_id",
                         id));
    } else {
        return false;
    }
    return true;
}
