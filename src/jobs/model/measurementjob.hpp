#pragma once
// The state every job carries (metadata, stop conditions, the last job information, options) and
// what the session does with it. Jobs are plain values without locks: the session writes the last
// job information from its network thread only while the job's owner is blocked in the run.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <map>
#include <string>

#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/jobinfo.hpp"
#include "jobs/model/stopcondition.hpp"
#include "json_common/jobs/joboptions_json.hpp"

class MeasurementJob : public AbstractMeasurementJob {
public:
    // Reads "job_info" (when it is an object) into the last job information, then lets the job
    // read its own result from the whole message. A "job_info" the reader refuses throws and leaves
    // the last job information as it was.
    void processJobResult(const boost::json::object& message) override;

    const JobInfo& getLastJobInfo() const override { return lastJobInfo_; }
    void setLastJobInfo(const JobInfo& info) override { lastJobInfo_ = info; }
    JobStatusEnum getLastJobStatus() const override { return lastJobInfo_.status; }
    std::string getLastJobErrorMessage() const override;
    bool wasSuccessful() const override { return lastJobInfo_.status == JobStatusEnum::FINISHED; }

    void setMetaData(const std::map<std::string, std::string>& metadata) override { metadata_ = metadata; }
    std::map<std::string, std::string>& getMetaData() override { return metadata_; }
    const boost::json::object getMetaDataObject() const override;
    boost::json::array getStopConditionsArray() const override;

    void setFailed(ErrorObject&& error, JobStatusDetailEnum detail) override;
    const JobOptions& getJobOptions() const override { return options_; }
    JobTypeEnum getType() const override { return JobTypeEnum::OTHER; }

    // Reads the job's typed result from the message that completed it; jobs without one do nothing.
    virtual void extractJobResult(const boost::json::object& message);

    // New options apply from the next start.
    void setJobOptions(const JobOptions& options) { options_ = options; }

    // The stop conditions are shared with whoever else holds the pointers; copies of a job share
    // them too.
    const StopConditionList& getStopConditions() const { return stopConditions_; }
    void setStopConditions(const StopConditionList& conditions) { stopConditions_ = conditions; }
    void clearStopConditions() { stopConditions_.clear(); }

protected:
    MeasurementJob(const std::map<std::string, std::string>& metadata, const JobOptions& options);
    explicit MeasurementJob(const JobOptions& options);
    MeasurementJob(const MeasurementJob&) = default;
    MeasurementJob& operator=(const MeasurementJob&) = default;

    // For the job classes that take their stop conditions in their constructors.
    StopConditionList& stopConditions() { return stopConditions_; }

private:
    std::map<std::string, std::string> metadata_;
    StopConditionList stopConditions_;
    JobInfo lastJobInfo_;
    JobOptions options_;
};
