/*
 * Holds everything as plain public fields, so a test can set or read a job's state directly while
 * a session drives it through the interface. The job-state getters all read the one JobInfo, which
 * setLastJobInfo replaces whole and setFailed updates in place. Parameters, stop conditions and
 * the metadata object are reported empty, and the event handler hooks do nothing.
 */
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <map>
#include <string>

#include "jobs/model/abstract_measurement_job.hpp"

// The least job a client session can run: it keeps its JobInfo and the messages it was given,
// and has no live data.
class FakeJob : public AbstractMeasurementJob {
public:
    explicit FakeJob(std::string name = "fake_job") : name(std::move(name)) {}

    const std::string& getName() const override { return name; }
    // Each message replaces the one before, so after several results only the newest can be read.
    void processJobResult(const boost::json::object& message) override { lastResult = message; }
    boost::json::object getParameterObject() const override { return {}; }
    const JobInfo& getLastJobInfo() const override { return info; }
    void setLastJobInfo(const JobInfo& i) override { info = i; }
    JobStatusEnum getLastJobStatus() const override { return info.status; }
    std::string getLastJobErrorMessage() const override { return info.error.getMessageFormatString(); }
    // Looks at the error alone, not at the status.
    bool wasSuccessful() const override { return info.error.isNone(); }
    void setEventHandlers(SessionEventRegistry&) override {}
    void removeEventHandlers(SessionEventRegistry&) override {}
    void setMetaData(const std::map<std::string, std::string>& m) override { metadata = m; }
    std::map<std::string, std::string>& getMetaData() override { return metadata; }
    const boost::json::object getMetaDataObject() const override { return {}; }
    boost::json::array getStopConditionsArray() const override { return {}; }
    void setFailed(ErrorObject&& error, JobStatusDetailEnum detail) override {
        // The status becomes FAILED whatever the detail says; the detail is passed on beside it.
        info.setFailed(std::move(error), detail, JobStatusEnum::FAILED);
    }
    const JobOptions& getJobOptions() const override { return options; }
    JobTypeEnum getType() const override { return JobTypeEnum::OTHER; }

    std::string name;
    JobInfo info;
    JobOptions options;
    std::map<std::string, std::string> metadata;
    boost::json::object lastResult;
};
