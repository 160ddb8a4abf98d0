#pragma once
// Service job: makes the workstation take the file in one of its resources as its calibration
// mesh file.

#include <boost/describe.hpp>
#include <string>

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/parameter_xml_form.hpp"

struct SetMeshJsonFileParameters {
    std::string resource_id;

    friend bool operator==(const SetMeshJsonFileParameters&, const SetMeshJsonFileParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetMeshJsonFileParameters, (), (resource_id))

template <>
struct ParameterXmlForm<SetMeshJsonFileParameters> : NoParameterXmlForm<SetMeshJsonFileParameters> {};

using SetMeshJsonFileJob = MeasurementJobTemplate<SetMeshJsonFileParameters, JobNames::SET_MESH_JSON_FILE_JOB_NAME>;
