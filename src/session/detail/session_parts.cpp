#include "session/detail/session_parts.hpp"

SessionParts::SessionParts(LinkJsonSession& session, LinkLlSessionAbstractFactory* factory)
    : session(session),
      link(factory),
      status(*this),
      requests(*this),
      jobs(*this),
      download(*this),
      canceller(*this),
      lifecycle(*this),
      watchdog(
          readingTime, [this](const boost::json::string& requestId) { requests.expire(requestId); },
          [this] {
              callbacks.queue().retryStart();
              return jobs.retryUndelivered() || callbacks.queue().stalled();
          }),
      callbacks(session) {
    // On the watchdog thread, which runs while connected; otherwise the next post or a drain
    // (disconnect, destruction) starts or runs what waits.
    callbacks.queue().onStall([this] { watchdog.callbackThreadStalled(); });
}
