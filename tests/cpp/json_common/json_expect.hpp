#pragma once
// Helpers shared by the record conversion tests: run a reader on a JSON text and compare either
// the record or the error code it threw, by enumerator.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace JsonExpect {

// The code a conversion threw as boost::system::system_error, or nullopt when it returned.
template <class T>
std::optional<boost::system::error_code> thrownCode(std::string_view text) {
    try {
        (void)boost::json::value_to<T>(boost::json::parse(text));
    } catch (const boost::system::system_error& e) {
        return e.code();
    }
    return std::nullopt;
}

template <class T>
void expectThrows(std::string_view text, boost::json::error expected) {
    const auto code = thrownCode<T>(text);
    ASSERT_TRUE(code.has_value()) << text;
    EXPECT_EQ(*code, boost::system::error_code(expected)) << text << ": " << code->message();
}

template <class T>
T read(std::string_view text) {
    return boost::json::value_to<T>(boost::json::parse(text));
}

template <class T>
std::string write(const T& value) {
    return boost::json::serialize(boost::json::value_from(value));
}

inline std::string testName(std::string_view name) {
    return std::string(name);
}

}  // namespace JsonExpect
