/*
 * Checks that workstation information can be read from any of the listed malformed documents
 * without an exception. Each unusable member falls back by itself: the version to 0, the mode to
 * NORMAL and the serial number to an empty string. Writing is checked for member order, for a mode
 * without a name and for round trips.
 */
#include "json_common/configuration/device/workstation_info_json.hpp"

#include <gtest/gtest.h>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    std::uint64_t protocol_version;
    WorkstationModeEnum mode;
    const char* serial_number;
};

class WorkstationInfoReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WorkstationInfoReader, FallsBackPerMemberAndNeverThrows) {
    const auto& c = GetParam();
    WorkstationInfo info;
    // The variable is declared outside the macro because the checks below still need the result.
    ASSERT_NO_THROW(info = JsonExpect::read<WorkstationInfo>(c.text));
    EXPECT_EQ(info.protocol_version, c.protocol_version);
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.serial_number, c.serial_number);
}

using enum WorkstationModeEnum;

INSTANTIATE_TEST_SUITE_P(
    Defects, WorkstationInfoReader,
    ::testing::Values(
        ReadCase{"not_an_object", R"([1,2])", 0, NORMAL, ""}, ReadCase{"empty_object", R"({})", 0, NORMAL, ""},
        ReadCase{"version_integer", R"({"protocol_version":12})", 12, NORMAL, ""},
        ReadCase{"version_integral_double", R"({"protocol_version":12.0})", 12, NORMAL, ""},
        ReadCase{"version_fraction", R"({"protocol_version":12.5})", 0, NORMAL, ""},
        ReadCase{"version_negative", R"({"protocol_version":-3})", 0, NORMAL, ""},
        ReadCase{"version_zero", R"({"protocol_version":0})", 0, NORMAL, ""},
        ReadCase{"version_string", R"({"protocol_version":"12"})", 0, NORMAL, ""},
        ReadCase{"version_above_signed_range", R"({"protocol_version":9223372036854775808})", 0, NORMAL, ""},
        ReadCase{"version_double_two_pow_63", R"({"protocol_version":9.223372036854775808e18})", 0, NORMAL, ""},
        ReadCase{"mode_emulation", R"({"mode":"EMULATION"})", 0, EMULATION, ""},
        ReadCase{"mode_failsafe", R"({"mode":"FAILSAFE"})", 0, FAILSAFE, ""},
        ReadCase{"mode_number", R"({"mode":1})", 0, NORMAL, ""},
        ReadCase{"mode_lower_case", R"({"mode":"recovery"})", 0, NORMAL, ""},
        ReadCase{"serial_number_text", R"({"serial_number":"QN4-0001"})", 0, NORMAL, "QN4-0001"},
        ReadCase{"serial_number_number", R"({"serial_number":17})", 0, NORMAL, ""}),
    ByRowName{});

TEST(WorkstationInfoJson, WritesNineMembersInOrder) {
    // The members are filled by position, and each text is different, so two swapped strings would
    // show in the output.
    WorkstationInfo info{12, "sn", "QN4", "1.2.3", "abc", "uuid", "00:11", "bench", WorkstationModeEnum::EMULATION};
    EXPECT_EQ(JsonExpect::write(info),
              R"({"protocol_version":12,"serial_number":"sn","model_name":"QN4","firmware_version":"1.2.3",)"
              R"("firmware_build_id":"abc","cpu_card_uuid":"uuid","system_mac":"00:11","system_name":"bench",)"
              R"("mode":"EMULATION"})");
    EXPECT_EQ(boost::json::value_to<WorkstationInfo>(boost::json::value_from(info)), info);
}

TEST(WorkstationInfoJson, ModeOutsideTheEnumerationIsWrittenAsNumberAndReadsNormal) {
    WorkstationInfo info;
    // The value 7 has no name to write, so it goes out as a number. The reader accepts names only,
    // which makes this one mode that does not round trip.
    info.mode = static_cast<WorkstationModeEnum>(7);
    const auto v = boost::json::value_from(info);
    EXPECT_EQ(v.at("mode"), boost::json::value(7));
    EXPECT_EQ(boost::json::value_to<WorkstationInfo>(v).mode, WorkstationModeEnum::NORMAL);
}

TEST(WorkstationInfoJson, DefaultRoundTrips) {
    EXPECT_EQ(boost::json::value_to<WorkstationInfo>(boost::json::value_from(WorkstationInfo{})), WorkstationInfo{});
}

}  // namespace
