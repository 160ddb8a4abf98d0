#pragma once
// The one interface through which the client session knows a job: what to send (name, parameters,
// stop conditions, metadata, options), where to put what the workstation reports, and the hooks
// for live-data handlers. Control, calibration, service and measurement jobs all implement it.

#include <boost/describe.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "jobs/model/jobinfo.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/logging/error_object.hpp"

// The session a job registers its live-data handlers with; the job model needs no more of it.
class SessionEventRegistry;

// What kind of job this is: AC (impedance) measurement, DC measurement, or any other job.
enum class JobTypeEnum : std::int32_t {
    AC_MEASUREMENT = 0,
    DC_MEASUREMENT = 1,
    OTHER = 2,
};

class AbstractMeasurementJob {
public:
    // The parameter structure of every job that takes none: {} in JSON, an empty "parameters"
    // element in a file.
    struct Parameterless {
        friend bool operator==(const Parameterless&, const Parameterless&) = default;
    };

    virtual ~AbstractMeasurementJob() = default;

    // The job-type name, sent as "type".
    virtual const std::string& getName() const = 0;
    // A run of the job begins: what belongs to the last run alone (a typed result) goes, so that
    // nothing of it is read as this run's.
    virtual void beginRun() {}
    // Takes the whole message that completed the job.
    virtual void processJobResult(const boost::json::object& message) = 0;
    // The parameters as sent under "parameters".
    virtual boost::json::object getParameterObject() const = 0;
    virtual const JobInfo& getLastJobInfo() const = 0;
    virtual void setLastJobInfo(const JobInfo& info) = 0;
    virtual JobStatusEnum getLastJobStatus() const = 0;
    virtual std::string getLastJobErrorMessage() const = 0;
    virtual bool wasSuccessful() const = 0;
    // The hooks of a run: the job registers its live-data callbacks with the session's registry
    // before the start and clears them at the end, on every way out.
    virtual void setEventHandlers(SessionEventRegistry& session) = 0;
    virtual void removeEventHandlers(SessionEventRegistry& session) = 0;
    virtual void setMetaData(const std::map<std::string, std::string>& metadata) = 0;
    virtual std::map<std::string, std::string>& getMetaData() = 0;
    // The metadata as sent under "job_meta".
    virtual const boost::json::object getMetaDataObject() const = 0;
    // The stop conditions as sent under "stop_conditions".
    virtual boost::json::array getStopConditionsArray() const = 0;
    virtual void setFailed(ErrorObject&& error, JobStatusDetailEnum detail) = 0;
    virtual const JobOptions& getJobOptions() const = 0;
    virtual JobTypeEnum getType() const = 0;
};

BOOST_DESCRIBE_STRUCT(AbstractMeasurementJob::Parameterless, (), ())
