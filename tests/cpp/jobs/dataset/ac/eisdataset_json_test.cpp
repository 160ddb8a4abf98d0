/*
 * Checks how a JSON list of job events turns into an EisDataset, and the EisData helpers that do
 * the work row by row. The builders at the top wrap header, row and finished bodies in one event
 * envelope. convert() passes the list to json::value_to, which takes the header from the first
 * element, the job information from the last and the rows from those between. Rows that share a
 * rounded wave key share one stored wave per path, and the meta table then holds the index of that
 * wave instead of the key. The later tests call the helpers directly on small tables.
 */
#include "jobs/dataset/ac/eisdataset_json.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>

#include "eis_fixtures.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;
using namespace EisFixtures;
using Waves = EisDataset::TrackWave;

// The type is written into the body last, so it replaces a "type" the caller may have put there.
// The outer "EVENT" and the inner type are separate fields, and a row has to match both.
json::value event(const char* type, json::object body) {
    body["type"] = type;
    return json::object{{"type", "EVENT"}, {"event", std::move(body)}};
}

// Meta frequency and wave_id (when asked), the impedance U/I, sync paths U and I.
LiveDataHeaderEis eventHeader(bool withWaveId = true) {
    LiveDataHeaderEis header;
    header.measurement_type = "Electrochemical Impedance Spectroscopy";
    header.measurement_type_short = "EIS";
    // The order matters: rowEvent sends its meta values as frequency, then wave key, so wave_id
    // has to be column 1.
    header.columns = withWaveId ? columns({"frequency", "wave_id"}) : columns({"frequency"});
    header.impedances = {impedance("U", "I", "cell")};
    header.paths = {path("U", "voltage"), path("I", "current")};
    return header;
}

json::value headerEvent(const LiveDataHeaderEis& header = eventHeader()) {
    return event("LIVE_DATA_HEADER_EIS", {{"header", json::value_from(header)}});
}

json::value finishedEvent(const char* jobId) {
    return event("LIVE_DATA_FINISHED", {{"job_info", {{"job_id", jobId}, {"status", "FINISHED"}}}});
}

// The second path gets the negated frequency, so a swap of the two paths shows in the values. With
// frequency 10 the paths hold 10 and -10, and meta starts with 10.
json::value rowEvent(double frequency, double waveKey, json::array waves,
                     json::array impedances = {json::array{1.0, 0.5}}) {
    return event("LIVE_DATA_ROW_EIS", {{"impedances", std::move(impedances)},
                                       {"paths", json::array{json::array{frequency}, json::array{-frequency}}},
                                       {"paths_waves", std::move(waves)},
                                       {"async_paths", json::array{}},
                                       {"potentiostats", json::array{}},
                                       {"meta", json::array{frequency, waveKey}}});
}

// One wave per path, of different lengths: twoWaves(1, 2) gives {1, 1} for the first path and {2}
// for the second, so mixed-up paths can't pass unnoticed.
json::array twoWaves(double a, double b) {
    return {json::array{a, a}, json::array{b}};
}

EisDataset convert(const json::value& value) {
    return json::value_to<EisDataset>(value);
}

// ---- the conversion --------------------------------------------------------------------------------

TEST(EisEventArrayTest, AnythingButAnArrayStartingWithAnObjectGivesAnEmptyDataset) {
    // The first list does start with a header event but has no second element, and it too has to
    // give an empty dataset without impedance headers.
    for (const json::value& value : {json::value(json::array{headerEvent()}), json::value(json::object{}),
                                     json::value(json::array{1, headerEvent(), finishedEvent("j")})}) {
        const auto dataset = convert(value);
        EXPECT_EQ(dataset.getRowCount(), 0u);
        EXPECT_TRUE(dataset.getImpedancesHeaders().empty());
        EXPECT_TRUE(dataset.getHeader().measurement_type.empty());
    }
}

// Two elements are the shortest list used here that yields a header: the first fills the shape,
// the last the job information, and no row lies between.
TEST(EisEventArrayTest, HeaderAndFinishedEventGiveTheShapeWithoutRows) {
    const auto dataset = convert(json::array{headerEvent(), finishedEvent("job-42")});
    EXPECT_EQ(dataset.getRowCount(), 0u);
    EXPECT_EQ(dataset.getPathsDataHeaders().size(), 2u);
    EXPECT_EQ(dataset.getImpedancesHeaders().size(), 1u);
    EXPECT_EQ(dataset.getJobInfo().job_id, "job-42");
    EXPECT_EQ(dataset.getJobInfo().status, JobStatusEnum::FINISHED);
}

TEST(EisEventArrayTest, RowsBetweenHeaderAndEndBecomeTheTables) {
    const auto dataset = convert(json::array{headerEvent(), rowEvent(10, 0, twoWaves(1, 2)),
                                             rowEvent(100, 1, twoWaves(3, 4)), finishedEvent("job-42")});
    EXPECT_EQ(dataset.getRowCount(), 2u);
    EXPECT_EQ(dataset.getFrequencies(), (std::vector<double>{10, 100}));
    EXPECT_EQ(dataset.getPathDcValues(1), (std::vector<double>{-10, -100}));
    EXPECT_EQ(dataset.getImpedancesMetaData(0, 1), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(dataset.getPathWaves(0), (Waves{{1, 1}, {3, 3}}));
    EXPECT_EQ(dataset.getPathData("current").waves, (Waves{{2}, {4}}));
    EXPECT_TRUE(dataset.hasConsistentShape());
}

// value_to reserves the first and last element for header and finished event, so the row with
// frequency 3 is lost when it stands last. eisDatasetFromJsonArray gets header and job information
// as arguments, so it reads the whole list and steps over the header event in the middle.
TEST(EisEventArrayTest, ConversionSkipsRowsAtTheEndsThatTheGivenHeaderDecoderTakes) {
    EXPECT_EQ(convert(json::array{headerEvent(), rowEvent(2, 1, twoWaves(3, 4)), rowEvent(3, 2, twoWaves(5, 6))})
                  .getFrequencies(),
              std::vector<double>{2});
    const json::array events{rowEvent(1, 0, twoWaves(1, 2)), headerEvent(), rowEvent(2, 1, twoWaves(3, 4)),
                             rowEvent(3, 2, twoWaves(5, 6))};
    const auto all = eisDatasetFromJsonArray(events, eventHeader(), JobInfo{});
    EXPECT_EQ(all.getFrequencies(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(all.getWaveIds(), (std::vector<double>{0, 1, 2}));
}

// Skipped are a wave event, an envelope whose type is "event" in lower case, and a bare number.
// None of them raises an error or shifts the rows around it.
TEST(EisEventArrayTest, WaveEventsAndOtherElementsChangeNothing) {
    const auto dataset = convert(
        json::array{headerEvent(), rowEvent(10, 0, twoWaves(1, 2)),
                    event("LIVE_DATA_WAVES", {{"paths_waves", json::array{json::array{9.0}, json::array{9.0}}}}),
                    json::object{{"type", "event"}, {"event", {{"type", "LIVE_DATA_ROW_EIS"}}}}, json::value(7),
                    rowEvent(100, 1, twoWaves(3, 4)), finishedEvent("job-42")});
    EXPECT_EQ(dataset.getFrequencies(), (std::vector<double>{10, 100}));
    EXPECT_EQ(dataset.getPathWaves(0).size(), 2u);
}

// The finished event is looked for at the last position and nowhere else, so one in the middle
// leaves job_id empty and the status UNKNOWN.
TEST(EisEventArrayTest, WithoutFinishedEventAtTheEndTheJobInformationIsTheDefault) {
    const auto dataset = convert(json::array{headerEvent(), finishedEvent("job-42"), rowEvent(10, 0, twoWaves(1, 2))});
    EXPECT_EQ(dataset.getJobInfo().job_id, "");
    EXPECT_EQ(dataset.getJobInfo().status, JobStatusEnum::UNKNOWN);
    EXPECT_EQ(dataset.getRowCount(), 0u);  // the row stood last
}

// The header announces three impedances and the row brings two lists. That mismatch is printed
// once and the impedance tables stay empty, while paths and meta of the same row are still stored,
// which is why the shape is inconsistent afterwards.
TEST(EisEventArrayTest, ListThatDoesNotFitTheHeaderLeavesOnlyItsOwnTablesBehind) {
    LiveDataHeaderEis header = eventHeader();
    header.impedances = {impedance("U", "I"), impedance("I", "U"), impedance("U", "U")};
    testing::internal::CaptureStdout();
    const auto dataset = convert(json::array{
        headerEvent(header), rowEvent(10, 0, twoWaves(1, 2), {json::array{1.0, 2.0}, json::array{3.0, 4.0}}),
        finishedEvent("j")});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SIZE MISMATCH\n");
    EXPECT_TRUE(dataset.getImpedancesMetaData(0, 0).empty());
    EXPECT_EQ(dataset.getPathDcValues(0), std::vector<double>{10});
    EXPECT_EQ(dataset.getFrequencies(), std::vector<double>{10});
    EXPECT_FALSE(dataset.hasConsistentShape());
}

// The text stands where a number is expected, in a row between the ends so that it is really read.
// The conversion error of Boost.JSON reaches the caller, unlike a wrong length, which is just
// printed.
TEST(EisEventArrayTest, MalformedRowValueRaisesTheReadersError) {
    auto bad = rowEvent(10, 0, twoWaves(1, 2));
    bad.as_object()["event"].as_object()["meta"] = json::array{"x"};
    EXPECT_THROW(convert(json::array{headerEvent(), bad, finishedEvent("j")}), boost::system::system_error);
}

// ---- wave de-duplication -------------------------------------------------------------------------

struct DedupCase {
    const char* name;
    bool withWaveId;
    std::vector<std::pair<double, bool>> rows;  // wave key, carries waves
    // One entry per row: the index of its stored wave, or -1 for none.
    std::vector<double> expectedIds;
    // Number of waves stored for each of the two paths, which may be lower than the number of
    // rows.
    std::size_t expectedWaves;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const DedupCase& c, std::ostream* os) {
    *os << c.name;
}

class EventWaveDedup : public testing::TestWithParam<DedupCase> {};

TEST_P(EventWaveDedup, StoresEachWaveKeyOnce) {
    const auto& c = GetParam();
    json::array events{headerEvent(eventHeader(c.withWaveId))};
    // Goes up with each row, so rows with the same key still carry different waves and nothing can
    // be merged because of equal contents.
    double f = 1;
    for (const auto& [key, withWaves] : c.rows) {
        json::array waves = withWaves ? twoWaves(f, -f) : json::array{json::array{}, json::array{}};
        auto e = rowEvent(f, key, std::move(waves));
        // Drops the wave key so that the row sends as many meta values as the one-column header
        // describes.
        if (!c.withWaveId) e.as_object()["event"].as_object()["meta"] = json::array{f};
        events.push_back(std::move(e));
        ++f;
    }
    events.push_back(finishedEvent("j"));
    const auto dataset = convert(events);
    EXPECT_EQ(dataset.getWaveIds(), c.expectedIds);
    EXPECT_EQ(dataset.getPathWaves(0).size(), c.expectedWaves);
    EXPECT_EQ(dataset.getPathWaves(1).size(), c.expectedWaves);
}

// Keys 7, 7, 3 give the ids 0, 0, 1 with two stored waves. A key whose row brings no waves isn't
// registered, so the next row with key 3 still gets index 0. The keys 1.5, 2 and 2.4 all round to
// 2 and share one wave.
INSTANTIATE_TEST_SUITE_P(
    EisEventArray, EventWaveDedup,
    testing::Values(
        DedupCase{"SameKeySharesTheFirstRowsWaves", true, {{7, true}, {7, true}, {3, true}}, {0, 0, 1}, 2},
        DedupCase{"KeyWithoutWavesStaysFree", true, {{3, false}, {3, true}, {3, true}}, {-1, 0, 0}, 1},
        DedupCase{"NegativeKeyHasNoWave", true, {{-2, true}, {1, true}}, {-1, 0}, 1},
        DedupCase{"HalfRoundsAwayFromZero", true, {{1.5, true}, {2, true}, {2.4, true}}, {0, 0, 0}, 1},
        // Without a wave_id column the constructor numbers rows against the stored waves.
        DedupCase{
            "WithoutWaveIdColumnEveryRowWithWavesIsNew", false, {{0, true}, {0, false}, {0, true}}, {0, 1, -1}, 2}),
    ByRowName{});

// The second row sends {3, 3} under the same key 7, but its wave is dropped and row 1 answers with
// {1, 1} from the first row.
TEST(EisEventArrayTest, SharedWaveIsTheFirstRowsWave) {
    const auto dataset = convert(
        json::array{headerEvent(), rowEvent(1, 7, twoWaves(1, 2)), rowEvent(2, 7, twoWaves(3, 4)), finishedEvent("j")});
    EXPECT_EQ(dataset.getWaveForRow(0, 1), (std::vector<double>{1, 1}));
}

// NaN can't be rounded to an integer key, so the row gets -1 and neither the map nor the wave
// lists may change.
TEST(EisDedupWavesTest, KeyThatIsNotANumberHasNoWave) {
    EisDataset::Tables lists(1);
    std::map<std::int64_t, std::int64_t> byKey;
    const std::vector<double> meta{1.0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(EisData::dedupWaves(lists, {{1.0}}, 1, meta, byKey), -1);
    EXPECT_TRUE(byKey.empty());
    EXPECT_TRUE(lists[0].empty());
}

// The lists of all paths must stay equally long, because one index addresses the same wave in each
// of them. The first call brings one wave for two paths, so path 1 gets an empty one. The second
// brings three, so a third list is added and filled up with an empty wave for index 0.
TEST(EisDedupWavesTest, PathsTheRowCarriesNoWaveForGetAnEmptyWave) {
    EisDataset::Tables lists(2);
    std::map<std::int64_t, std::int64_t> byKey;
    EXPECT_EQ(EisData::dedupWaves(lists, {{1.0}}, 0, {5.0}, byKey), 0);
    EXPECT_EQ(EisData::dedupWaves(lists, {{2.0}, {3.0}, {4.0}}, 0, {6.0}, byKey), 1);
    EXPECT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0], (Waves{{1.0}, {2.0}}));
    EXPECT_EQ(lists[1], (Waves{{}, {3.0}}));
    EXPECT_EQ(lists[2], (Waves{{}, {4.0}}));
    EXPECT_EQ(byKey, (std::map<std::int64_t, std::int64_t>{{5, 0}, {6, 1}}));
}

// The third argument is the position of wave_id and the fourth the stored index: 77 at position 1
// becomes 3. Position 5 lies outside the row, so 78 stays.
TEST(EisDedupWavesTest, MetaWithWaveIdCarriesTheIndexInPlaceOfTheKey) {
    EisDataset::Columns meta(2);
    EisData::appendMetaWithWaveId(meta, {10.0, 77.0}, 1, 3);
    EisData::appendMetaWithWaveId(meta, {20.0, 78.0}, 5, 4);  // no such column: values as sent
    EXPECT_EQ(meta[0], (std::vector<double>{10.0, 20.0}));
    EXPECT_EQ(meta[1], (std::vector<double>{3.0, 78.0}));
}

// The first call has one list for two tables and appends nothing at all. In the second the outer
// count fits, so each list is judged on its own: {1.0} is taken, {2.0, 3.0} is too long for one
// column.
TEST(EisDedupWavesTest, ArrayOfTheWrongLengthIsReportedAndNotAppended) {
    EisDataset::Tables tables(2, EisDataset::Columns(1));
    testing::internal::CaptureStdout();
    EisData::appendArrayOfArrays(tables, {{1.0}});
    EisData::appendArrayOfArrays(tables, {{1.0}, {2.0, 3.0}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SIZE MISMATCH\nSIZE MISMATCH\n");
    EXPECT_EQ(tables[0][0], std::vector<double>{1.0});  // the list that fitted was taken
    EXPECT_TRUE(tables[1][0].empty());
}

// Each rejected input fails at a different step: not an object, another event type, and the right
// type without a "header" entry. All of them give a default header instead of an error.
TEST(EisEventArrayTest, HeaderOnlyFromAnImpedanceHeaderEvent) {
    EXPECT_TRUE(EisData::extractHeader(json::value(3)).paths.empty());
    EXPECT_TRUE(
        EisData::extractHeader(event("LIVE_DATA_HEADER", {{"header", json::value_from(eventHeader())}})).paths.empty());
    EXPECT_TRUE(EisData::extractHeader(event("LIVE_DATA_HEADER_EIS", {})).measurement_type.empty());
    EXPECT_EQ(EisData::extractHeader(headerEvent()).paths.size(), 2u);
}

}  // namespace
