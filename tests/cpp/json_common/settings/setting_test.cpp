/*
 * Checks a setting that holds one value of several kinds together with an update flag and a
 * failure reason. The table builds settings by construction or assignment and verifies that just
 * one typed getter answers. The other tests follow the values, the outcome of an update and
 * copies, showing that the value and the outcome are independent of each other.
 */
#include "json_common/settings/setting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include "support/naming/case_name.hpp"

namespace {

struct KindCase {
    const char* name;
    // A factory rather than a ready object, so that rows can run several statements, such as
    // constructing and then assigning.
    std::function<Setting()> make;
    Setting::Type type;
    // Which getter answers; every other one must throw.
    enum Getter { BOOL, INT, DOUBLE, STRING } answers;
};

class SettingKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SettingKinds, OnlyTheGetterOfTheHeldKindAnswers) {
    const auto& c = GetParam();
    const Setting s = c.make();
    EXPECT_EQ(s.getType(), c.type);
    // A new value starts out as not updated, and assigning another one does not change that.
    EXPECT_FALSE(s.successfullyUpdated());
    if (c.answers == KindCase::BOOL)
        EXPECT_NO_THROW(s.getBoolValue());
    else
        EXPECT_THROW(s.getBoolValue(), std::bad_variant_access);
    if (c.answers == KindCase::INT)
        EXPECT_NO_THROW(s.getIntValue());
    else
        EXPECT_THROW(s.getIntValue(), std::bad_variant_access);
    if (c.answers == KindCase::DOUBLE)
        EXPECT_NO_THROW(s.getDoubleValue());
    else
        EXPECT_THROW(s.getDoubleValue(), std::bad_variant_access);
    if (c.answers == KindCase::STRING)
        EXPECT_NO_THROW(s.getStringValue());
    else
        EXPECT_THROW(s.getStringValue(), std::bad_variant_access);
}

// An unset setting reports UNINITIALIZED, yet its bool getter answers, so getType() is needed to
// tell it from a real bool. The char pointer row matters because C++ prefers the built-in
// conversion from pointer to bool over a user-defined one to a string class; text must
// nevertheless end up as STRING.
INSTANTIATE_TEST_SUITE_P(
    Constructors, SettingKinds,
    ::testing::Values(KindCase{"none", [] { return Setting(); }, Setting::Type::UNINITIALIZED, KindCase::BOOL},
                      KindCase{"bool", [] { return Setting(true); }, Setting::Type::BOOL, KindCase::BOOL},
                      KindCase{"int", [] { return Setting(5); }, Setting::Type::INT, KindCase::INT},
                      KindCase{"double", [] { return Setting(2.5); }, Setting::Type::DOUBLE, KindCase::DOUBLE},
                      KindCase{"char_pointer", [] { return Setting("abc"); }, Setting::Type::STRING, KindCase::STRING},
                      KindCase{"string_view", [] { return Setting(std::string_view("abc")); }, Setting::Type::STRING,
                               KindCase::STRING},
                      KindCase{"assigned_text_over_bool",
                               [] {
                                   Setting s(true);
                                   // Assignment may change the kind: after this the bool getter
                                   // throws and the string getter answers.
                                   s = "abc";
                                   return s;
                               },
                               Setting::Type::STRING, KindCase::STRING},
                      KindCase{"assigned_double_over_text",
                               [] {
                                   Setting s("x");
                                   s = 1.5;
                                   return s;
                               },
                               Setting::Type::DOUBLE, KindCase::DOUBLE}),
    ByRowName{});

TEST(Setting, HoldsTheGivenValues) {
    EXPECT_EQ(Setting(5).getIntValue(), 5);
    EXPECT_EQ(Setting(-7).getIntValue(), -7);
    EXPECT_EQ(Setting(0.25).getDoubleValue(), 0.25);
    EXPECT_EQ(Setting("abc").getStringValue(), "abc");
    // The value behind an unset setting is false.
    EXPECT_FALSE(Setting().getBoolValue());
}

TEST(Setting, NullTextIsRefusedWithoutCrashing) {
    const char* none = nullptr;
    // The braces matter: written with parentheses, the statement would declare a new variable
    // called none instead of constructing from the pointer.
    EXPECT_THROW(Setting{none}, std::logic_error);
}

TEST(Setting, AssignmentKeepsTheUpdateOutcome) {
    Setting s(true);
    s.setSuccessfullyUpdated(true);
    s.setUpdateFailureReason(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "x"));
    // Replaces kind and value but leaves flag and reason alone. A caller that assigns a new value
    // has to reset the flag itself, or the setting still counts as updated.
    s = "abc";
    EXPECT_EQ(s.getType(), Setting::Type::STRING);
    EXPECT_EQ(s.getStringValue(), "abc");
    EXPECT_TRUE(s.successfullyUpdated());
    EXPECT_EQ(s.getUpdateFailureReason().getErrorCodeEnum(), ErrorCodeEnum::UNKNOWN_ERR);
}

TEST(Setting, FailureReasonDefaultsToSuccessUntilStored) {
    Setting s(1);
    // With no reason stored, the getter returns the same as a default error object, so callers
    // need no check for absence.
    EXPECT_EQ(s.getUpdateFailureReason(), ErrorObject{});
    EXPECT_EQ(s.getUpdateFailureReason().getMessageFormatString(), "no error occoured");
    s.setUpdateFailureReason(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "first"));
    // The later reason replaces the earlier one completely, and its argument 2 takes part in the
    // comparison below.
    s.setUpdateFailureReason(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "second {0}", 2));
    EXPECT_EQ(s.getUpdateFailureReason(), ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "second {0}", 2));
}

TEST(Setting, CopiesCarryAllFourParts) {
    Setting s("abc");
    s.setSuccessfullyUpdated(true);
    s.setUpdateFailureReason(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "x"));
    const Setting copy = s;
    // This getter would throw if the copy held another kind, so the line checks kind and value at
    // once.
    EXPECT_EQ(copy.getStringValue(), "abc");
    EXPECT_TRUE(copy.successfullyUpdated());
    EXPECT_EQ(copy.getUpdateFailureReason(), s.getUpdateFailureReason());
}

}  // namespace
