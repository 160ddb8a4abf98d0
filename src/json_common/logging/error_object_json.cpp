/*
 * Converts ErrorObject to and from a JSON object through the tag_invoke overloads that
 * Boost.JSON's value_from and value_to look up. Writing stores the code both as number and as
 * name, beside the raw template and its parameters. Reading accepts an object only when number and
 * name agree, and answers malformed input with an unknown error instead of throwing.
 */
#include "json_common/logging/error_object_json.hpp"

#include <cmath>
#include <optional>

#include <boost/json.hpp>

namespace json = boost::json;

namespace {

ErrorObject unknownError() {
    return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
}

// Accepts a number in any of the three JSON number kinds if it is a whole value in the uint64
// range: 5 and 5.0 both give 5, while -1 and 1.5 give nothing.
std::optional<std::uint64_t> exactUnsigned(const json::value& v) {
    if (v.is_uint64()) return v.get_uint64();
    if (v.is_int64()) {
        if (v.get_int64() < 0) return std::nullopt;
        return static_cast<std::uint64_t>(v.get_int64());
    }
    if (v.is_double()) {
        // The test below is written as !(d >= 0.0) so that NaN is refused as well.
        double d = v.get_double();
        // 2^64 itself is out of range; the comparison is exact in double.
        if (!(d >= 0.0) || d >= 18446744073709551616.0 || std::floor(d) != d) return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

void tag_invoke(json::value_from_tag, json::value& out, const ErrorObject& error) {
    json::array params;
    params.reserve(error.getMessageParameters().size());
    for (const auto& p : error.getMessageParameters()) {
        switch (p.index()) {
            case 0:
                params.emplace_back(std::get<0>(p));
                break;
            case 1:
                params.emplace_back(std::get<1>(p));
                break;
            case 2:
                params.emplace_back(std::get<2>(p));
                break;
            case 3:
                params.emplace_back(std::get<3>(p));
                break;
            default:
                params.emplace_back(json::string_view(std::get<4>(p)));
                break;
        }
    }
    json::object o;
    auto code = static_cast<std::uint64_t>(error.getErrorCodeEnum());
    o["number"] = code;
    // A code without a row in the table is written as "UNKNOWN_ERR" beside its real number; the
    // reader below then sees a mismatch and returns its unknown error.
    o["code"] = json::string_view(errorCodeName(code));
    o["message"] = json::string_view(error.getMessageFormatString());
    o["message_parameters"] = std::move(params);
    out = std::move(o);
}

ErrorObject tag_invoke(json::value_to_tag<ErrorObject>, const json::value& in) {
    const json::object* o = in.if_object();
    if (!o) return unknownError();
    const json::value* number = o->if_contains("number");
    if (!number) return unknownError();
    auto numeric = exactUnsigned(*number);
    if (!numeric) return unknownError();
    const json::value* code = o->if_contains("code");
    if (!code || !code->is_string()) return unknownError();
    const auto& name = code->get_string();
    auto named = errorCodeFromName(std::string_view(name.data(), name.size()));
    // A name the table lacks counts as UNKNOWN_ERR, so it passes the comparison below only with
    // that code's number, and then message and parameters are kept.
    std::uint64_t fromName =
        named ? static_cast<std::uint64_t>(*named) : static_cast<std::uint64_t>(ErrorCodeEnum::UNKNOWN_ERR);
    if (fromName != *numeric) return unknownError();
    const json::value* message = o->if_contains("message");
    if (!message || !message->is_string()) return unknownError();
    std::vector<ErrorParameter> parameters;
    // A missing or non-array list means no parameters, but one null, array or object inside it
    // rejects the whole error.
    if (const json::value* ps = o->if_contains("message_parameters"); ps && ps->is_array()) {
        for (const auto& p : ps->get_array()) {
            switch (p.kind()) {
                case json::kind::bool_:
                    parameters.emplace_back(std::in_place_index<0>, p.get_bool());
                    break;
                case json::kind::double_:
                    parameters.emplace_back(std::in_place_index<1>, p.get_double());
                    break;
                // Boost.JSON's parser yields int64 for integers that fit it, so an unsigned 5 that
                // went through text comes back as the signed alternative and no longer compares
                // equal.
                case json::kind::int64:
                    parameters.emplace_back(std::in_place_index<2>, p.get_int64());
                    break;
                case json::kind::uint64:
                    parameters.emplace_back(std::in_place_index<3>, p.get_uint64());
                    break;
                case json::kind::string:
                    parameters.emplace_back(std::in_place_index<4>,
                                            std::string(p.get_string().data(), p.get_string().size()));
                    break;
                default:
                    return unknownError();
            }
        }
    }
    const auto& text = message->get_string();
    return ErrorObject::fromParts(static_cast<ErrorCodeEnum>(fromName), std::string(text.data(), text.size()),
                                  std::move(parameters));
}
