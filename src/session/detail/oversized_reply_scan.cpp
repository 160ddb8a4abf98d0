#include "session/detail/oversized_reply_scan.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_from.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json_common/logging/error_object_json.hpp"
#include "json_common/number_text.hpp"
#include "session/detail/session_jobs.hpp"
#include "session/detail/session_parts.hpp"
#include "session/detail/session_requests.hpp"
#include "session/link_json_session.hpp"

namespace json = boost::json;

namespace {

// A request id the client made is 36 characters; anything much longer answers none of its calls.
constexpr std::size_t LONGEST_TEXT = 64;

// One top-level text the scan looks for, and what it found. A key given twice counts the last
// time, as in the tree a whole read would make of the message.
struct Wanted {
    std::string_view key;
    // Its last value, when that is a text no longer than LONGEST_TEXT.
    std::optional<std::string> found;
};

// Sees the parse's events and keeps only the top-level "request_id" and "type". Every handler
// returns true: the parse goes on to the end, so that a later duplicate key does not go unseen.
struct TopLevelTexts {
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    Wanted requestId{"request_id", std::nullopt};
    Wanted type{"type", std::nullopt};

    // 1 inside the top-level object.
    std::size_t depth = 0;
    // A top-level key is being read, and it is no longer than the longest key wanted.
    bool readingKey = false;
    bool keyFits = false;
    std::string key;
    // The value of this wanted key is being read.
    Wanted* at = nullptr;
    std::string value;
    bool valueFits = true;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_array_begin(json::error_code&) { return opened(); }
    bool on_array_end(std::size_t, json::error_code&) { return closed(); }
    bool on_object_begin(json::error_code&) { return opened(); }
    bool on_object_end(std::size_t, json::error_code&) { return closed(); }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (depth == 1) keyPart(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        if (depth != 1) return true;
        keyPart(s);
        readingKey = false;
        at = nullptr;
        if (keyFits) {
            for (Wanted* wanted : {&requestId, &type}) {
                if (key == wanted->key) at = wanted;
            }
        }
        if (at != nullptr) at->found.reset();
        value.clear();
        valueFits = true;
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        if (at != nullptr) valuePart(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        if (at != nullptr) {
            valuePart(s);
            if (valueFits) at->found = value;
        }
        return scalar();
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, json::error_code&) { return scalar(); }
    bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return scalar(); }
    bool on_double(double, json::string_view, json::error_code&) { return scalar(); }
    bool on_bool(bool, json::error_code&) { return scalar(); }
    bool on_null(json::error_code&) { return scalar(); }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

    // A value that is no text ends a wanted key's turn as well.
    bool scalar() {
        at = nullptr;
        return true;
    }
    bool opened() {
        at = nullptr;
        ++depth;
        return true;
    }
    bool closed() {
        --depth;
        return true;
    }
    void keyPart(json::string_view s) {
        if (!readingKey) {
            readingKey = true;
            keyFits = true;
            key.clear();
        }
        if (!keyFits) return;
        if (key.size() + s.size() > requestId.key.size()) {
            keyFits = false;
            return;
        }
        key.append(s.data(), s.size());
    }
    void valuePart(json::string_view s) {
        if (!valueFits) return;
        if (value.size() + s.size() > LONGEST_TEXT) {
            valueFits = false;
            return;
        }
        value.append(s.data(), s.size());
    }
};

}  // namespace

struct OversizedReplyScan::Parser {
    Parser() : parser(options()) {}

    // As a message is read, except that numbers are only checked: none of them is wanted, and a
    // long one cut into many pieces costs nothing more.
    static json::parse_options options() {
        json::parse_options given = LinkJsonSession::incomingParseOptions();
        given.numbers = json::number_precision::none;
        return given;
    }

    json::basic_parser<TopLevelTexts> parser;
    // The text so far was not JSON: the rest of the message is only waited out.
    bool failed = false;
};

OversizedReplyScan::OversizedReplyScan() : parser(std::make_unique<Parser>()) {}

OversizedReplyScan::~OversizedReplyScan() = default;

std::optional<OversizedReplyScan::Skipped> OversizedReplyScan::feed(std::string_view piece, bool last) {
    if (!parser->failed && (!piece.empty() || last)) {
        json::error_code ec;
        parser->parser.write_some(!last, piece.data(), piece.size(), ec);
        if (ec) parser->failed = true;
    }
    if (!last) return std::nullopt;
    const TopLevelTexts& texts = parser->parser.handler();
    // Only a reply answers a call, and only a job's end ends a job. One whose kind is unknown
    // because its text broke off before it may be a reply, and its call would wait in vain; it is
    // not taken for a job's end, since a job's events, long with live data, name it as well.
    std::optional<Kind> kind;
    if (texts.type.found == "REPLY" || (!texts.type.found && parser->failed)) {
        kind = Kind::REPLY;
    } else if (texts.type.found == "JOB_DONE") {
        kind = Kind::JOB_DONE;
    }
    std::optional<Skipped> skipped;
    if (texts.requestId.found && kind) skipped = Skipped{json::string(*texts.requestId.found), *kind};
    parser = std::make_unique<Parser>();
    return skipped;
}

ErrorObject OversizedReplyScan::tooLong(std::uint64_t limit, Kind kind) {
    return ErrorObject(ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET, "failed to read from socket: {0}",
                       std::string(kind == Kind::REPLY ? "the reply" : "the end of the job") + " is longer than the " +
                           NumberText::fromUInt(limit) + " bytes a message may have, and was skipped");
}

AbstractLinkLlSession::RefusedTextHandler OversizedReplyScan::endingCallsOf(SessionParts& parts, std::uint64_t limit) {
    // Runs on the connection's worker only, one message at a time: the scan needs no lock.
    return [&parts, limit, scan = std::make_shared<OversizedReplyScan>()](std::string_view piece, bool last) {
        std::optional<Skipped> skipped = scan->feed(piece, last);
        if (!skipped) return;
        end(parts, *skipped, tooLong(limit, skipped->kind));
    };
}

void OversizedReplyScan::end(SessionParts& parts, const Skipped& skipped, const ErrorObject& error) {
    if (skipped.kind == Kind::REPLY) {
        parts.requests.resolve(skipped.requestId, LinkJsonSession::makeFailedReply(
                                                      skipped.requestId, json::value_from(error).as_object()));
    } else {
        parts.jobs.endUnread(skipped.requestId, error);
    }
}

void OversizedReplyScan::endUnparsed(SessionParts& parts, std::string_view text, const ErrorObject& error) {
    // The scan holds only its parser's state, far less than the tree that could not be made.
    OversizedReplyScan scan;
    if (std::optional<Skipped> skipped = scan.feed(text, true)) end(parts, *skipped, error);
}
