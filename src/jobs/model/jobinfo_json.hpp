#pragma once
// The JSON form of job information ("job_info" in replies, events and job ends).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "jobs/model/jobinfo.hpp"

// Lenient for missing or ill-typed members, which fall back to the defaults; a record without a
// string "job_id" is the default record. Throws boost::system::system_error when a "job_meta"
// member is not a string, and passes on what the parameter and stop-condition builders throw.
JobInfo jobInfoFromJson(const boost::json::object& object);
// Any value that is not an object gives the default record.
JobInfo jobInfoFromJson(const boost::json::value& value);

// job_id, status, status_detail, type, created, started, ended, error, options, job_meta; the
// parameters and stop conditions are not written.
boost::json::object jobInfoToJson(const JobInfo& info);
