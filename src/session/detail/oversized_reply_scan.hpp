#pragma once
// A reply longer than the longest text message the client reads is skipped, never held whole, so
// its call would wait for it to the end of its time limit and then report a time-out that never
// happened; a job's end (which carries the job's result) would leave its job waiting for ever, as
// no time limit bounds a job. Its request id can be anywhere in it, before or after the long part.
// So the text is parsed as it streams past, keeping only the top-level "request_id" and "type": at
// the message's end the call or job that waits for it is known and can be told at once.

#include <boost/json/string.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "json_common/logging/error_object.hpp"
#include "transport/abstract_link_ll_session.hpp"

struct SessionParts;

class OversizedReplyScan {
public:
    OversizedReplyScan();
    ~OversizedReplyScan();
    OversizedReplyScan(const OversizedReplyScan&) = delete;
    OversizedReplyScan& operator=(const OversizedReplyScan&) = delete;

    // What a skipped message would have ended.
    enum class Kind {
        // A call's reply (or a message that broke off before its kind, which may be one).
        REPLY,
        // A job's end.
        JOB_DONE,
    };
    struct Skipped {
        boost::json::string requestId;
        Kind kind;
    };

    // One piece of the skipped message, in order. With `last`, the message is complete: the
    // top-level "request_id" it carried, if the text up to it was JSON and the message was a
    // "REPLY" or a "JOB_DONE" (or broke off before its kind), and the scan is ready for the next
    // message. A key given twice counts as the message, read whole, would have it: the last time,
    // and only when that value is a text. Memory stays that of the parser's state whatever the
    // message's length.
    std::optional<Skipped> feed(std::string_view piece, bool last);

    // What the call or the job the skipped message answers ends with: FAILED_TO_READ_FROM_SOCKET,
    // naming the limit of `limit` bytes.
    static ErrorObject tooLong(std::uint64_t limit, Kind kind);

    // The transport's handler of skipped text messages, for a connection whose text limit is
    // `limit`: each message is scanned, and the request it answers, if one still waits, ends with
    // tooLong, as does the job it ends (its end then FAILED with the RUNTIME_ERROR detail). An event
    // that is too long has nothing to end; the transport's line on standard error is all that tells
    // of it.
    static AbstractLinkLlSession::RefusedTextHandler endingCallsOf(SessionParts& parts, std::uint64_t limit);
    // A message read whole that could not be parsed for want of memory: the call or the job it
    // answers ends with `error` at once, as one too long to read does.
    static void endUnparsed(SessionParts& parts, std::string_view text, const ErrorObject& error);

private:
    static void end(SessionParts& parts, const Skipped& skipped, const ErrorObject& error);

    struct Parser;
    std::unique_ptr<Parser> parser;
};
