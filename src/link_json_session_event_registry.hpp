#pragma once
// The job event registry lives with the event types in events/, below the session, so the job
// families reach it without the session library; this name stays for the session's own sources.

#include "events/session_event_registry.hpp"
