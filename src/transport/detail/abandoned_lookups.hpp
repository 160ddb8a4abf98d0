#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "json_common/logging/error_object.hpp"
#include "threads/thread_start.hpp"

// Owner of threads whose callers went on without them while they were stuck in a system name
// lookup: getaddrinfo cannot be interrupted, and a caller bound by a time limit, a disconnect or
// an interruption must not wait for the system resolver to give up. Such a thread ends by itself
// once the lookup returns; it is joined at the next hand-over after that, or when the program
// ends. A thread still inside the system resolver at that moment is left to the end of the process:
// exit does not wait for a name server that does not answer.
//
// Against a resolver that hangs, every attempt would leave one more thread: once LIMIT are stuck,
// a caller that needs a new lookup fails at once instead of starting another (the system would
// hold that one too). A numeric address needs none, and a name the system answered before is
// answered from that (NameLookup), so neither waits behind a stuck one. The attempts already
// under way at that moment still run theirs, so at most LIMIT plus the attempts under way at once
// are ever stuck.
//
// A forked child has none of these threads: only the forking thread is copied. It forgets them
// right after the fork (its parent still joins its own), so that its exit neither joins a thread
// that is not there, which would wait for ever or join whatever thread of the child was given the
// same stack since, nor blocks on the registry's lock held by a thread the child does not have.
class AbandonedLookups {
public:
    static constexpr std::size_t LIMIT = 16;

    AbandonedLookups() = delete;

    // How many threads given up on are still inside their lookups; those that have left them are
    // joined on the way.
    static std::size_t stuck() noexcept;
    // True when `host` is a numeric IPv4 or IPv6 address and `service` a port number: their
    // lookup asks no name server, and nothing of the limit applies to it.
    static bool isNumeric(std::string_view host, std::string_view service) noexcept;
    // Why a new lookup of `host` and `service` is not started: either text holds a control
    // character (HostText::refuse), or LIMIT lookups are stuck and the system would hold that one
    // too. CONNECTION_DNS_ERROR, naming the host and port and why; nothing for a numeric address
    // or while fewer are stuck.
    static std::optional<ErrorObject> refuseNewLookup(std::string_view host, std::string_view service) noexcept;

    // Takes over `thread`. `ended` turns true as the thread's last step; the registry keeps it
    // (and whatever it is part of) alive until the thread is joined. Never fails: without memory
    // to keep the thread, it joins it here instead.
    static void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) noexcept;
};
