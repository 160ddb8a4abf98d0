#pragma once
// The impedance techniques' rows of the job parameter registry, in registration order. Every
// impedance job, AcMeasurementJob<P, N>, takes its name, its parameter structure and the
// serializable form of its parameters unchanged from its job-template base
// MeasurementJobTemplate<P, N>; registering that base enters the same name, builders and dynamic
// parameter type as registering the job itself, while the registry stays free of the live-data
// code that only the job classes carry.

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/parameters/ac/impedance_parameters_xml.hpp"
#include "json_common/job_parameters/eis_multisine_parameters_json.hpp"
#include "json_common/job_parameters/eis_parameters_json.hpp"
#include "json_common/job_parameters/geis_va_parameters_json.hpp"

using EisGenerateParameterRegistration = MeasurementJobTemplate<EisParametersGenerate, JobNames::EIS_GENERATE_JOB_NAME>;
using EisTableParameterRegistration = MeasurementJobTemplate<EisParametersFrequencyTable, JobNames::EIS_TABLE_JOB_NAME>;
using EisMultisineTableParameterRegistration =
    MeasurementJobTemplate<EisMultiSineTable, JobNames::EIS_MULTISINE_TABLE_JOB_NAME>;
using EisMultisineGenerateParameterRegistration =
    MeasurementJobTemplate<EisMultisineParametersGenerate, JobNames::EIS_MULTISINE_GENERATE_JOB_NAME>;
using GeisVaGenerateParameterRegistration =
    MeasurementJobTemplate<GeisVaParametersGenerate, JobNames::GEIS_VA_GENERATE_JOB_NAME>;
using GeisVaTableParameterRegistration =
    MeasurementJobTemplate<GeisVaParametersFrequencyTable, JobNames::GEIS_VA_TABLE_JOB_NAME>;
