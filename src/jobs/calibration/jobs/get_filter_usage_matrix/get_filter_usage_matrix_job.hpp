#pragma once
// Service job: the filter usage matrix of one hardware path of a TBX8 card, pairs of unsigned
// numbers whose meaning is the workstation's.

#include <boost/describe.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jobs/model/job_names.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"

struct GetFilterUsageMatrixParameters {
    std::string tbx8_path;

    friend bool operator==(const GetFilterUsageMatrixParameters&, const GetFilterUsageMatrixParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(GetFilterUsageMatrixParameters, (), (tbx8_path))

struct FilterUsageMatrix {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> matrix;

    friend bool operator==(const FilterUsageMatrix&, const FilterUsageMatrix&) = default;
};
BOOST_DESCRIBE_STRUCT(FilterUsageMatrix, (), (matrix))

template <>
struct ParameterXmlForm<GetFilterUsageMatrixParameters> : NoParameterXmlForm<GetFilterUsageMatrixParameters> {};

class GetFilterUsageMatrixJob
    : public SingleValueMeasurementJobTemplate<FilterUsageMatrix, GetFilterUsageMatrixParameters,
                                               JobNames::GET_FILTER_USAGE_MATRIX_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    // The whole result by its member list: "matrix" an array of two-element arrays of unsigned
    // integers. Throws boost::system::system_error otherwise, keeping the earlier matrix.
    void extractJobResult(const boost::json::object& message) override;
};
