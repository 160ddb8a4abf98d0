#pragma once

#include "session/detail/session_call_hold.hpp"
#include "session/detail/session_callbacks.hpp"
#include "session/detail/session_canceller.hpp"
#include "session/detail/session_download.hpp"
#include "session/detail/session_events.hpp"
#include "session/detail/session_jobs.hpp"
#include "session/detail/session_lifecycle.hpp"
#include "session/detail/session_link.hpp"
#include "session/detail/session_requests.hpp"
#include "session/detail/session_status.hpp"
#include "session/detail/session_watchdog.hpp"
#include "threads/reading_time.hpp"

class LinkJsonSession;
class LinkLlSessionAbstractFactory;

// Holds the parts of one client session, each of which owns its own state and lock; the parts
// find each other through it. Released in the reverse of this order: the callback queue and the
// watchdog first, before the registries whose entries their tasks may still hold, the low-level
// session's factory last.
struct SessionParts {
    SessionParts(LinkJsonSession& session, LinkLlSessionAbstractFactory* factory);
    SessionParts(const SessionParts&) = delete;
    SessionParts& operator=(const SessionParts&) = delete;

    LinkJsonSession& session;
    // The time in which the reader could read: its waits for room in the event queue do not
    // count. Every time limit on the workstation's answers counts in it.
    ReadingTime readingTime;
    SessionCallHold hold;
    SessionLink link;
    SessionStatus status;
    SessionEvents events;
    SessionRequests requests;
    SessionJobs jobs;
    SessionDownload download;
    SessionCanceller canceller;
    SessionLifecycle lifecycle;
    SessionWatchdog watchdog;
    SessionCallbacks callbacks;
};
