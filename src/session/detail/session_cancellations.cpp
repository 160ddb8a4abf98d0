#include "session/detail/session_cancellations.hpp"

namespace {

// The innermost call of any session on this thread; calls of other sessions may nest (a callback
// of one reaching another runs on its own thread, but a caller may pass through two sessions).
thread_local const SessionCancellations::Call* innermostCall = nullptr;

}  // namespace

SessionCancellations::Call::Call(const SessionCancellations& cancellations)
    : owner(cancellations),
      seen(cancellations.counter.load()),
      endsSeen(cancellations.connectionEnds.load()),
      outer(innermostCall),
      outermost(true) {
    for (const Call* call = outer; call != nullptr; call = call->outer) {
        if (&call->owner == &owner) {
            outermost = false;
            break;
        }
    }
    innermostCall = this;
}

SessionCancellations::Call::~Call() {
    innermostCall = outer;
}

SessionCancellations::OutsideCalls::OutsideCalls() : hidden(innermostCall) {
    innermostCall = nullptr;
}

SessionCancellations::OutsideCalls::~OutsideCalls() {
    innermostCall = hidden;
}

SessionCancellations::Met SessionCancellations::metCurrentCall() const {
    const Call* first = nullptr;
    for (const Call* call = innermostCall; call != nullptr; call = call->outer) {
        if (&call->owner == this && call->outermost) {
            first = call;
            break;
        }
    }
    if (first == nullptr) return Met::NOTHING;
    if (connectionEnds.load() != first->endsSeen) return Met::CONNECTION_END;
    if (counter.load() != first->seen) return Met::CANCEL;
    return Met::NOTHING;
}
