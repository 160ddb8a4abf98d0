/*
 * Checks how a DC dataset is built from a JSON array of events: a header first, a finished event
 * last and, between them, one rows event with base64 data. The event texts are constants or small
 * builders, and a table joins them into good and damaged arrays, which json::value_to converts.
 * Damage does not raise an exception; depending on its place it costs the rows, the columns, the
 * job info or the whole dataset. Two further tests look at the header alone and at the size of the
 * data once written back as binary.
 */
#include "jobs/dataset/dc/dcdataset_json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <boost/json.hpp>
#include <cstdint>
#include <ostream>
#include <string>

#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;
using Tracks = DcDataset::Tracks;

// Two columns, so four decoded values make two rows.
const char* HEADER_EVENT = R"({"type": "EVENT", "event": {"type": "LIVE_DATA_HEADER", "header": {
    "measurement_type": "Ramp", "measurement_type_short": "R",
    "columns": {"dimensions": ["time", "voltage"], "units": ["s", "V"], "urns": ["", "MAIN:1:POT"]}}}})";
const char* FINISHED_EVENT =
    R"({"type": "EVENT", "event": {"type": "LIVE_DATA_FINISHED", "job_info": {"job_id": "job-42", "status": "FINISHED"}}})";

// The data is placed between the quotes without escaping, which base64 text does not need.
std::string rowsEvent(const std::string& data) {
    return R"({"type": "EVENT", "event": {"type": "LIVE_DATA_ROWS", "data": ")" + data + R"("}})";
}

// Four doubles: time 1, 2 and voltage 3, 4, little-endian, in base64.
std::string fourValuesBase64() {
    std::string bytes;
    for (double value : {1.0, 2.0, 3.0, 4.0}) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Encodes three bytes at a time. The 32 bytes make ten full groups and a last one of two
    // bytes, so the text has 44 characters and ends in a single '='.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first because char may be signed: a byte such as F0
        // would otherwise be sign-extended and overwrite the other bits of the group.
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
        // The 24 bits are cut into four groups of six, highest first.
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return text;
}

struct EventArrayCase {
    const char* name;
    std::string json;
    std::size_t columns;
    Tracks tracks;
    // Empty when the job info is expected to be left at its default.
    const char* jobId;
};

void PrintTo(const EventArrayCase& c, std::ostream* os) {
    *os << c.name;
}

class DcEventArray : public testing::TestWithParam<EventArrayCase> {};

TEST_P(DcEventArray, Shape) {
    const EventArrayCase& c = GetParam();
    // An exception from the conversion would fail the test, so each damaged row also shows that
    // the input is tolerated.
    const DcDataset dataset = json::value_to<DcDataset>(json::parse(c.json));
    EXPECT_EQ(dataset.getHeader().columns.size(), c.columns);
    EXPECT_EQ(dataset.getTracks(), c.tracks);
    EXPECT_EQ(dataset.getJobInfo().job_id, c.jobId);
}

// Held as std::string because "[" + H would not compile with two plain C strings.
const std::string H = HEADER_EVENT;
const std::string F = FINISHED_EVENT;

// The middle event is read just when the array has three elements and the middle one is an object.
// With four events, or a 5 in the middle, the header and job info stay and the tracks are empty. A
// middle object that is no usable rows event, such as one whose text has five characters, empties
// the whole dataset, job id included. A bad first object costs the columns and with them the rows,
// but not the job id. A bad last event costs the job info; "job-1" is dropped along with its
// unreadable job_meta.
INSTANTIATE_TEST_SUITE_P(
    Table, DcEventArray,
    testing::Values(
        EventArrayCase{"HeaderRowsFinished",
                       "[" + H + "," + rowsEvent(fourValuesBase64()) + "," + F + "]",
                       2,
                       {{1, 2}, {3, 4}},
                       "job-42"},
        EventArrayCase{"EmptyRowsText", "[" + H + "," + rowsEvent("") + "," + F + "]", 2, {{}, {}}, "job-42"},
        EventArrayCase{"HeaderAndFinishedOnly", "[" + H + "," + F + "]", 2, {{}, {}}, "job-42"},
        EventArrayCase{
            "FourEventsRowsNotRead",
            "[" + H + "," + rowsEvent(fourValuesBase64()) + "," + rowsEvent(fourValuesBase64()) + "," + F + "]",
            2,
            {{}, {}},
            "job-42"},
        EventArrayCase{"MiddleNotAnObjectRowsNotRead", "[" + H + ", 5, " + F + "]", 2, {{}, {}}, "job-42"},
        EventArrayCase{
            "RowsLengthNotMultipleOfFourIsEmpty", "[" + H + "," + rowsEvent("AAAAA") + "," + F + "]", 0, {}, ""},
        EventArrayCase{"MiddleNotARowsEventIsEmpty", "[" + H + "," + H + "," + F + "]", 0, {}, ""},
        EventArrayCase{"RowsDataNotAStringIsEmpty",
                       "[" + H + R"(,{"type": "EVENT", "event": {"type": "LIVE_DATA_ROWS", "data": 12}},)" + F + "]",
                       0,
                       {},
                       ""},
        EventArrayCase{"NoFinishedEventGivesDefaultJobInfo",
                       "[" + H + "," + rowsEvent(fourValuesBase64()) + "," + H + "]",
                       2,
                       {{1, 2}, {3, 4}},
                       ""},
        EventArrayCase{"FirstNotAnHeaderEventHasNoColumns",
                       "[{}," + rowsEvent(fourValuesBase64()) + "," + F + "]",
                       0,
                       {},
                       "job-42"},
        EventArrayCase{"UnreadableColumnListHasNoColumns",
                       R"([{"type": "EVENT", "event": {"type": "LIVE_DATA_HEADER", "header": {"measurement_type": "R",
                        "measurement_type_short": "R", "columns": {"dimensions": [1], "units": ["s"]}}}},)" +
                           F + "]",
                       0,
                       {},
                       "job-42"},
        EventArrayCase{"UnreadableJobInfoKeepsTheRows",
                       "[" + H + "," + rowsEvent(fourValuesBase64()) +
                           R"(,{"type": "EVENT", "event": {"type": "LIVE_DATA_FINISHED", "job_info": {"job_id": "job-1",
                           "job_meta": {"k": 5}}}}])",
                       2,
                       {{1, 2}, {3, 4}},
                       ""},
        EventArrayCase{"FirstNotAnObjectIsEmpty", "[1," + F + "]", 0, {}, ""},
        EventArrayCase{"SingleElementIsEmpty", "[" + H + "]", 0, {}, ""},
        EventArrayCase{"NotAnArrayIsEmpty", H, 0, {}, ""}),
    ByRowName{});

TEST(DcEventArray, HeaderEventGivesTheWholeHeader) {
    const LiveDataHeader header = DcData::extractHeader(json::parse(HEADER_EVENT));
    EXPECT_EQ(header.measurement_type, "Ramp");
    EXPECT_EQ(header.measurement_type_short, "R");
    ASSERT_EQ(header.columns.size(), 2u);
    // Names, units and urns arrive as three parallel lists; checking the second column shows that
    // they are matched by index.
    EXPECT_EQ(header.columns[1], (ColumnHeader{"voltage", "V", "MAIN:1:POT"}));
    // An event of another type gives a default header instead of an error.
    EXPECT_EQ(DcData::extractHeader(json::parse(FINISHED_EVENT)), LiveDataHeader());
}

TEST(DcEventArray, PayloadMatchesTheBinaryReader) {
    const DcDataset dataset =
        json::value_to<DcDataset>(json::parse("[" + H + "," + rowsEvent(fourValuesBase64()) + "," + F + "]"));
    EXPECT_EQ(dataset.getHeader().measurement_type, "Ramp");
    EXPECT_EQ(dataset.getJobInfo().status, JobStatusEnum::FINISHED);
    const auto payload = dcDatasetToBinary(dataset);
    ASSERT_TRUE(payload.has_value());
    // Four values of 8 bytes each, the same amount that was encoded into the event.
    EXPECT_EQ(payload->size(), 32u);
}

}  // namespace
