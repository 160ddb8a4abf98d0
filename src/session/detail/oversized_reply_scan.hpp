#pragma once
// A reply longer than the longest text message the client reads is skipped, never held whole, so
// its call would wait for it to the end of its time limit and then report a time-out that never
// happened. Its request id can be anywhere in it, before or after the long part. So the text is
// parsed as it streams past, keeping only the top-level "request_id" and "type": at the message's
// end the call that waits for it is known and can be told at once.

#include <boost/json/string.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "json_common/logging/error_object.hpp"
#include "transport/abstract_link_ll_session.hpp"

class SessionRequests;

class OversizedReplyScan {
public:
    OversizedReplyScan();
    ~OversizedReplyScan();
    OversizedReplyScan(const OversizedReplyScan&) = delete;
    OversizedReplyScan& operator=(const OversizedReplyScan&) = delete;

    // One piece of the skipped message, in order. With `last`, the message is complete: the
    // top-level "request_id" it carried, if it was a text given once, the text up to it was JSON
    // and the message was a "REPLY" (or broke off before its kind), and the scan is ready for the
    // next message. Memory stays that of the parser's state whatever the message's length.
    std::optional<boost::json::string> feed(std::string_view piece, bool last);

    // What the call the skipped reply answers ends with: FAILED_TO_READ_FROM_SOCKET, naming the
    // limit of `limit` bytes.
    static ErrorObject tooLong(std::uint64_t limit);

    // The transport's handler of skipped text messages, for a connection whose text limit is
    // `limit`: each message is scanned, and the request it answers, if one still waits among
    // `requests`, ends with tooLong. An event or a job's end that is too long has no call to end;
    // the transport's line on standard error is all that tells of it.
    static AbstractLinkLlSession::RefusedTextHandler endingCallsOf(SessionRequests& requests, std::uint64_t limit);

private:
    struct Parser;
    std::unique_ptr<Parser> parser;
};
