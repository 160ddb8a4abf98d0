/*
 * Checks that an exception built from an ErrorObject carries both that error and its finished
 * text. A table of templates and parameters runs through one parameterized test, which compares
 * the stored message and what() with the same expected string. Two plain tests then cover catching
 * through the standard base class and copying. No client or connection is involved.
 */
#include "client/vorlan_link_exception.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include "support/naming/case_name.hpp"

namespace {

struct TextCase {
    const char* name;
    ErrorObject error;
    const char* expected;
};

class ExceptionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExceptionText, IsFormattedOnceAtConstruction) {
    const VorlanLinkException exception(GetParam().error);
    EXPECT_EQ(exception.error, GetParam().error);
    EXPECT_EQ(exception.message, GetParam().expected);
    // what() returns a C string, so the characters have to be compared; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(exception.what(), GetParam().expected);
}

// Doubles print without an empty fraction (2048.0 gives 2048), a template without parameters keeps
// its {0}, and seven parameters replace the whole text by a message that quotes the template.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionText,
    ::testing::Values(
        TextCase{"OneParameter", ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "resource"),
                 "json malformed: resource"},
        TextCase{"NoParametersLeavesTheTemplate", ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}"),
                 "json malformed: {0}"},
        TextCase{"ThreeParameters",
                 ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "job", "job_id", "void"),
                 "could not find job with job_id 'void'"},
        TextCase{"NumberParameter",
                 ErrorObject(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "parameter '{0}' is too high: '{1}' {2} '{3}'",
                             "limit", 2048.0, ">", 1024.0),
                 "parameter 'limit' is too high: '2048' > '1024'"},
        TextCase{"MoreThanSixParameters",
                 ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "{0}{1}{2}{3}{4}{5}{6}", "a", "b", "c", "d", "e", "f", "g"),
                 "Error: Too many parameters (7 > 6). Format string: '{0}{1}{2}{3}{4}{5}{6}'"},
        // A workstation's template that does not fit its parameters must not cost the caller the
        // error: the text falls back to the bare template.
        TextCase{"TemplateThatDoesNotFitItsParameters",
                 ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "value {3} out of range", "only one"),
                 "value {3} out of range"}),
    ByRowName{});

TEST(VorlanLinkException, IsCaughtAsAStandardExceptionWithItsError) {
    const ErrorObject error(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out");
    try {
        throw VorlanLinkException(error);
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "operation timed out");
        // The pointer form gives nullptr on a type mismatch, so the assertion below ends the test
        // before the error is read through it.
        const auto* exception = dynamic_cast<const VorlanLinkException*>(&caught);
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->error, error);
    }
}

TEST(VorlanLinkException, CopyKeepsErrorAndText) {
    const VorlanLinkException original(ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "resource"));
    const VorlanLinkException copy(original);
    EXPECT_EQ(copy.error, original.error);
    EXPECT_STREQ(copy.what(), "json malformed: resource");
    // This compares addresses: equal text at different pointers shows that the copy has storage of
    // its own.
    EXPECT_NE(copy.what(), original.what());
}

}  // namespace
