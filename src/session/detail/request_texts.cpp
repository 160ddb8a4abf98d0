#include "session/detail/request_texts.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "file_io/utf8_text.hpp"
#include "json_common/number_text.hpp"

namespace json = boost::json;

namespace {

constexpr std::string_view REASON = "a text sent to the workstation must be valid UTF-8";

std::string_view view(const json::string& text) {
    return std::string_view(text.data(), text.size());
}

ErrorObject refusal(std::string path) {
    return ErrorObject(ErrorCodeEnum::INVALID_PARAMETER, "invalid parameter '{0}': {1}", std::move(path), REASON);
}

// One container on the way down, and how far it has been walked: the member at `next - 1` is the
// one being looked at.
struct Level {
    const json::object* object = nullptr;
    const json::array* array = nullptr;
    std::size_t next = 0;

    std::size_t size() const { return object != nullptr ? object->size() : array->size(); }
};

// The path of the member being looked at in each level, outermost first.
std::string pathOf(const std::vector<Level>& levels) {
    std::string path;
    for (const Level& level : levels) {
        if (!path.empty()) path += '/';
        const std::size_t at = level.next - 1;
        if (level.object != nullptr) {
            path += Utf8Text::shown(view((level.object->begin() + static_cast<std::ptrdiff_t>(at))->key()));
        } else {
            path += NumberText::fromUInt(at);
        }
    }
    return path;
}

}  // namespace

namespace RequestTexts {

std::optional<ErrorObject> refuseIllFormed(const json::object& request) {
    // A job's parameters or a dictionary of the caller's may nest deeply: walked with a stack of
    // its own, not the thread's.
    std::vector<Level> levels;
    levels.push_back(Level{&request, nullptr, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.size()) {
            levels.pop_back();
            continue;
        }
        const std::size_t at = level.next++;
        const json::value* member = nullptr;
        if (level.object != nullptr) {
            const json::key_value_pair& pair = *(level.object->begin() + static_cast<std::ptrdiff_t>(at));
            if (!Utf8Text::isWellFormed(pair.key())) return refusal(pathOf(levels));
            member = &pair.value();
        } else {
            member = &(*level.array)[at];
        }
        if (member->is_string()) {
            if (!Utf8Text::isWellFormed(view(member->get_string()))) return refusal(pathOf(levels));
        } else if (member->is_object()) {
            levels.push_back(Level{&member->get_object(), nullptr, 0});
        } else if (member->is_array()) {
            levels.push_back(Level{nullptr, &member->get_array(), 0});
        }
    }
    return std::nullopt;
}

std::optional<ErrorObject> refuseIllFormed(std::string_view text) {
    if (Utf8Text::isWellFormed(text)) return std::nullopt;
    return refusal("request");
}

}  // namespace RequestTexts
