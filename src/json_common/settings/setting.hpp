#pragma once
// One named device setting of the workstation: a typed value plus the outcome of the last attempt
// to change it on the device.

#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json_common/logging/error_object.hpp"

class Setting {
public:
    enum class Type : std::int32_t {
        UNINITIALIZED = 0,
        BOOL = 1,
        INT = 2,
        DOUBLE = 3,
        STRING = 4,
    };
    BOOST_DESCRIBE_NESTED_ENUM(Type, UNINITIALIZED, BOOL, INT, DOUBLE, STRING)

    // The active alternative always matches the type; an UNINITIALIZED setting holds false.
    using Value = std::variant<bool, int, double, std::string>;

    Setting() = default;
    Setting(std::string_view value) : type_(Type::STRING), value_(std::string(value)) {}
    // A null pointer is refused by std::string with its logic_error.
    Setting(const char* value) : type_(Type::STRING), value_(std::string(value)) {}
    Setting(bool value) : type_(Type::BOOL), value_(value) {}
    Setting(int value) : type_(Type::INT), value_(value) {}
    Setting(double value) : type_(Type::DOUBLE), value_(value) {}

    // A new value keeps the update outcome: it describes the last exchange with the device, which
    // a local change does not undo.
    Setting& operator=(std::string_view value) { return assign(Type::STRING, std::string(value)); }
    Setting& operator=(const char* value) { return assign(Type::STRING, std::string(value)); }
    Setting& operator=(bool value) { return assign(Type::BOOL, value); }
    Setting& operator=(int value) { return assign(Type::INT, value); }
    Setting& operator=(double value) { return assign(Type::DOUBLE, value); }

    Type getType() const noexcept { return type_; }

    // Each throws std::bad_variant_access when the setting holds another kind; there is no
    // conversion between kinds.
    std::string getStringValue() const { return std::get<std::string>(value_); }
    bool getBoolValue() const { return std::get<bool>(value_); }
    int getIntValue() const { return std::get<int>(value_); }
    double getDoubleValue() const { return std::get<double>(value_); }

    bool successfullyUpdated() const noexcept { return successfullyUpdated_; }
    void setSuccessfullyUpdated(bool updated) noexcept { successfullyUpdated_ = updated; }

    // The stored reason, or the success value when none is stored.
    ErrorObject getUpdateFailureReason() const { return updateFailureReason_.value_or(ErrorObject{}); }
    void setUpdateFailureReason(ErrorObject&& reason) { updateFailureReason_ = std::move(reason); }

private:
    template <class V>
    Setting& assign(Type type, V&& value) {
        value_ = std::forward<V>(value);
        type_ = type;
        return *this;
    }

    Type type_ = Type::UNINITIALIZED;
    Value value_ = false;
    bool successfullyUpdated_ = false;
    std::optional<ErrorObject> updateFailureReason_;
};
