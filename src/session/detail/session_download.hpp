#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "json_common/logging/error_object.hpp"
#include "session/detail/session_download_slot.hpp"

struct SessionParts;

// Owns a client session's one download at a time (its slot), its time limit and the largest
// content it may bring. See LinkJsonSession's download members for the promises.
class SessionDownload {
public:
    using Handler = SessionDownloadSlot::Handler;

    explicit SessionDownload(SessionParts& parts);

    [[nodiscard]] bool install(Handler& handler, std::uint64_t expectedSize);
    void setSizeLimit(std::uint64_t limit) { sizeLimit = limit; }
    void remove(const Handler& handler) { slot.remove(handler); }
    void abandon(const Handler& handler) { slot.abandon(handler); }
    void deliver(std::string&& message) { slot.deliver(std::move(message)); }
    void refuse();
    void cancel(const ErrorObject& error, bool connectionClosed) { slot.cancel(error, connectionClosed); }

    // No caller may change it; tests shorten it.
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit = limit; }
    SessionDownloadSlot& downloadSlot() { return slot; }

private:
    void startTimeLimit(const Handler& handler);

    SessionParts& parts;
    // The download in flight, and the content still owed to one that gave up.
    SessionDownloadSlot slot;
    std::chrono::milliseconds timeLimit{120000};
    std::atomic<std::uint64_t> sizeLimit{2147483647};
};
