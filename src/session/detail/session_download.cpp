#include "session/detail/session_download.hpp"

#include <algorithm>
#include <memory>

#include "json_common/logging/error_factory_json.hpp"
#include "session/detail/session_parts.hpp"
#include "session/link_json_session.hpp"

SessionDownload::SessionDownload(SessionParts& parts)
    : parts(parts),
      slot([&parts](std::uint64_t limit) { parts.link.limitBinaryMessages(limit); },
           AbstractLinkLlSession::IDLE_BINARY_MESSAGE_LIMIT, &parts.readingTime) {}

bool SessionDownload::install(Handler& handler, std::uint64_t expectedSize) {
    if (parts.callbacks.runsOnThisThread()) {
        // The slot may be held by a download that only this thread could let finish.
        (*handler)(std::string(), LinkJsonSession::blockingCallInCallbackError());
        return false;
    }
    const std::uint64_t bound = sizeLimit.load();
    if (!slot.install(handler, timeLimit, expectedSize == 0 ? bound : std::min(expectedSize, bound))) return false;
    startTimeLimit(handler);
    return true;
}

void SessionDownload::refuse() {
    slot.refuse(ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                            "downloaded resource size invalid"));
}

void SessionDownload::startTimeLimit(const Handler& handler) {
    SessionWatchdog& watchdog = parts.watchdog;
    auto limit = std::make_shared<SessionWatchdog::DownloadTimeLimit>();
    // The slot stops the limit when the download ends, whichever way. A download that has ended
    // already needs none.
    if (!slot.limitTime(handler, watchdog.stopper(limit))) return;
    // The limit is fixed when the download starts. The workstation may still send the content
    // after it ran out; the next download must not take it.
    watchdog.armDownloadLimit(std::move(limit), timeLimit, [this, handler] {
        slot.timeOut(handler, ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
    });
}
