/*
 * Checks how a job's name leads to the builder of its parameters, first on a private registry
 * filled with marker builders and then on the process-wide factory. The marker tests show which
 * builder ran, by id, while the factory tests use a test job that has to be registered before it
 * is looked up. The last part covers the very first use of the factories, by several threads at
 * once and during a fork. Those cases run in death-test child processes, because a singleton can
 * be first used only once per process.
 */
#include "jobs/model/job_parameter_factory.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <cstdlib>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpp/jobs/model/test_job.hpp"
#include "jobs/model/builder_registry.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/model/stop_condition_factory.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;
using Registry = detail::BuilderRegistry<MeasurementParameters>;

// Carries nothing but an id, so a test can tell which builder produced the object.
struct Marker : MeasurementParameters {
    explicit Marker(int id) : id(id) {}
    void acceptSerializer(VXml::XmlSerializer&) const override {}
    int id;
};

Registry::JsonBuilder jsonMarker(int id) {
    // The id is captured by value because the registry keeps the builder long after this call has
    // returned.
    return [id](const json::value&) { return std::make_shared<Marker>(id); };
}
Registry::XmlBuilder xmlMarker(int id) {
    return [id](tinyxml2::XMLElement*) { return std::make_shared<Marker>(id); };
}
int idOf(const std::shared_ptr<MeasurementParameters>& p) {
    // A null pointer and an object of another type both end as -1, which no test uses as a marker
    // id.
    auto* m = dynamic_cast<Marker*>(p.get());
    return m ? m->id : -1;
}

class BuilderRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The four ids differ, so a result shows both which name matched and whether the JSON or
        // the XML builder ran.
        registry.registerBuilder("cv", jsonMarker(1), xmlMarker(2));
        registry.registerBuilder("ocv", jsonMarker(3), xmlMarker(4));
        // The document owns the element, so the raw pointer is valid only as long as the fixture's
        // doc.
        parameters = doc.NewElement("parameters");
        doc.InsertEndChild(parameters);
    }
    Registry registry;
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* parameters = nullptr;
};

TEST_F(BuilderRegistryTest, ExactNameReachesItsBuilders) {
    EXPECT_EQ(idOf(registry.buildFromJson("cv", json::object{})), 1);
    EXPECT_EQ(idOf(registry.buildFromXml("cv", parameters)), 2);
    EXPECT_EQ(idOf(registry.buildFromJson("ocv", json::object{})), 3);
}

TEST_F(BuilderRegistryTest, NamesThatAreNotExactlyRegisteredBuildNothing) {
    // Covers case, surrounding blanks, the empty name, a mere prefix and a longer name, so neither
    // folding, trimming nor partial matching can slip in.
    for (const char* name : {"CV", "Cv", "cv ", " cv", "", "c", "cvx", "no_such_job"}) {
        EXPECT_EQ(registry.buildFromJson(name, json::object{}), nullptr) << '"' << name << '"';
        EXPECT_EQ(registry.buildFromXml(name, parameters), nullptr) << '"' << name << '"';
    }
}

TEST_F(BuilderRegistryTest, RegisteringANameAgainReplacesBothBuilders) {
    registry.registerBuilder("cv", jsonMarker(5), xmlMarker(6));
    // Still two entries: the second registration replaced "cv" and did not add to it, and "ocv"
    // keeps its builders.
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(idOf(registry.buildFromJson("cv", json::object{})), 5);
    EXPECT_EQ(idOf(registry.buildFromXml("cv", parameters)), 6);
    EXPECT_EQ(idOf(registry.buildFromJson("ocv", json::object{})), 3);
}

TEST_F(BuilderRegistryTest, BuilderExceptionsPassThroughAndTheRegistryStaysUsable) {
    registry.registerBuilder(
        "bad",
        [](const json::value&) -> std::shared_ptr<MeasurementParameters> {
            DescribedJson::raise(json::error::not_object);
        },
        xmlMarker(0));
    try {
        registry.buildFromJson("bad", json::array{});
        // Reached only if nothing was thrown, which would mean the registry swallowed the
        // builder's error.
        FAIL() << "accepted";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(json::error::not_object));
    }
    EXPECT_EQ(idOf(registry.buildFromJson("cv", json::object{})), 1);
}

TEST_F(BuilderRegistryTest, AMissingElementBuildsNothing) {
    // The marker builder ignores its element and would return an object even for null, so the
    // empty result comes from the registry's own check.
    EXPECT_EQ(registry.buildFromXml("cv", nullptr), nullptr);
}

TEST(JobParameterFactory, UnregisteredNamesGiveEmptyPointers) {
    const auto& factory = JobParameterFactory::getInstance();
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* parameters = doc.NewElement("parameters");
    doc.InsertEndChild(parameters);
    // Two of these are real job names that simply have no builder; they behave just like an
    // unknown or empty name.
    for (const char* name : {JobNames::CALIBRATE_JOB_NAME, "", "no_such_job", JobNames::REBOOT_JOB_NAME}) {
        EXPECT_EQ(factory.buildFromJson(name, json::object{}), nullptr) << name;
        EXPECT_EQ(factory.buildFromXml(name, parameters), nullptr) << name;
    }
}

TEST(JobParameterFactory, RegisteredJobClassBuildsItsSerializableParameters) {
    TestJobs::ensureTestJobRegistered();
    const auto& factory = JobParameterFactory::getInstance();
    auto built = factory.buildFromJson("test_job", json::parse(R"({"duration":10,"autorange":true,"label":"a"})"));
    auto* typed = dynamic_cast<TestJobs::TestJob::SerializableParameters*>(built.get());
    ASSERT_NE(typed, nullptr);
    // The cast to the base compares only the plain parameter values and leaves out the
    // serializable wrapper.
    EXPECT_EQ(static_cast<const TestJobs::TestParameters&>(*typed), (TestJobs::TestParameters{10.0, true, "a"}));
    EXPECT_EQ(factory.buildFromJson("TEST_JOB", json::parse(R"({"duration":10,"autorange":true,"label":"a"})")),
              nullptr);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<parameters><duration>2.5</duration><label>b</label></parameters>"), tinyxml2::XML_SUCCESS);
    auto fromXml = factory.buildFromXml("test_job", doc.RootElement());
    auto* typedXml = dynamic_cast<TestJobs::TestJob::SerializableParameters*>(fromXml.get());
    ASSERT_NE(typedXml, nullptr);
    // The XML has no autorange element and the result is false, whereas the JSON path refuses a
    // missing key, as the cases below show.
    EXPECT_EQ(static_cast<const TestJobs::TestParameters&>(*typedXml), (TestJobs::TestParameters{2.5, false, "b"}));
}

struct StrictCase {
    const char* name;
    const char* json;
    json::error expected;
};

class JobParameterFactoryStrict : public ::testing::TestWithParam<StrictCase> {};

TEST_P(JobParameterFactoryStrict, DescribedStructuresRefuseWhatDoesNotFit) {
    TestJobs::ensureTestJobRegistered();
    const auto& c = GetParam();
    try {
        JobParameterFactory::getInstance().buildFromJson("test_job", json::parse(c.json));
        FAIL() << "accepted";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(c.expected)) << e.what();
    }
}

// In the last case autorange has the wrong type, but duration is missing and is looked at first,
// so the error is size_mismatch and not not_bool.
INSTANTIATE_TEST_SUITE_P(
    Refused, JobParameterFactoryStrict,
    ::testing::Values(StrictCase{"not_object", "[]", json::error::not_object},
                      StrictCase{"missing_key", R"({"duration":1,"autorange":true})", json::error::size_mismatch},
                      StrictCase{"bool_as_number", R"({"duration":1,"autorange":1,"label":""})", json::error::not_bool},
                      StrictCase{"first_member_decides", R"({"autorange":1})", json::error::size_mismatch}),
    ByRowName{});

// Gets both factories from several threads released at once; exits 0 when all of them saw the same,
// fully registered instances.
[[noreturn]] void getFactoriesConcurrently() {
    constexpr int THREADS = 8;
    std::latch start(THREADS);
    // Each thread writes only its own slot, so the arrays need no lock; the joins below make the
    // results visible to this thread.
    std::array<const JobParameterFactory*, THREADS> jobFactories{};
    std::array<const StopConditionFactory*, THREADS> stopFactories{};
    std::array<std::size_t, THREADS> stopSizes{};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            // Holds each thread until all eight have arrived, so that the first calls overlap as
            // far as possible.
            start.arrive_and_wait();
            jobFactories[i] = &JobParameterFactory::getInstance();
            stopFactories[i] = &StopConditionFactory::getInstance();
            stopSizes[i] = stopFactories[i]->size();
        });
    }
    for (auto& t : threads) t.join();
    bool same = true;
    for (int i = 0; i < THREADS; ++i) {
        // Equal addresses alone would not show that construction had finished. The size of 6, read
        // right after the first access, shows that no thread saw a partly filled stop-condition
        // factory.
        same = same && jobFactories[i] == jobFactories[0] && stopFactories[i] == stopFactories[0] && stopSizes[i] == 6;
    }
    std::exit(same ? 0 : 1);
}

// Run in a fresh copy of this test program, so the threads really are the first users.
TEST(FactoriesDeathTest, ConcurrentFirstUseBuildsOneInstance) {
    // This style starts the test program anew for the child instead of only forking, so earlier
    // tests have not already created the factories there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(getFactoriesConcurrently(), ::testing::ExitedWithCode(0), "");
}

// A factory made by another thread for the first time while the process forks: the child makes
// it too, within ten seconds, or its alarm ends it. Exits 0 when the child got it.
[[noreturn]] void forkDuringFirstUse(void (*make)()) {
    // The child says so through a pipe rather than its exit status, which a memory checker running
    // the test may change.
    int told[2];
    // Exit code 2 marks a failed setup, as opposed to 1 for a child that did not get the factory.
    if (::pipe(told) != 0) std::exit(2);
    std::latch going(1);
    std::thread making([&going, make] {
        // Counted down before make(), so the fork below can fall into the middle of the
        // construction.
        going.count_down();
        make();
    });
    going.wait();
    // Only the calling thread exists in the child. A lock or initialization guard held by the
    // other thread at this moment would stay held there for good.
    const pid_t child = ::fork();
    if (child == -1) std::exit(2);
    if (child == 0) {
        ::close(told[0]);
        ::alarm(10);
        // If this hangs, the alarm ends the child before it writes, and the parent finds the pipe
        // closed without a byte.
        make();
        (void)!::write(told[1], "1", 1);
        ::_exit(0);
    }
    ::close(told[1]);
    making.join();
    char made = 0;
    // The parent has closed its own write end, so a child that dies silently gives end of file
    // here instead of blocking the read.
    const bool got = ::read(told[0], &made, 1) == 1 && made == '1';
    int status = 0;
    (void)::waitpid(child, &status, 0);
    std::exit(got ? 0 : 1);
}

struct FirstUseCase {
    const char* name;
    void (*make)();
};

class FactoriesForkDeathTest : public ::testing::TestWithParam<FirstUseCase> {};

// Each try runs in a fresh copy of this test program, so the thread really is the first user.
TEST_P(FactoriesForkDeathTest, AChildForkedDuringTheFirstUseGetsTheFactory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Whether the fork hits the construction depends on timing, so one try proves little; ten
    // raise the chance.
    for (int i = 0; i < 10; ++i) EXPECT_EXIT(forkDuringFirstUse(GetParam().make), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    All, FactoriesForkDeathTest,
    ::testing::Values(FirstUseCase{"JobParameters", [] { (void)JobParameterFactory::getInstance(); }},
                      FirstUseCase{"StopConditions", [] { (void)StopConditionFactory::getInstance(); }}),
    ByRowName{});

}  // namespace
